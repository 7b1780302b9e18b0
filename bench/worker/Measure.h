// Time as the measurements take it, and the distribution of a set of durations.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace merit
{

// Milliseconds since the program started.
double Ted();

// Runs the GUI thread's event loop for `ms`, so that hand-overs and timers are served.
void Bezet(double ms);

struct Rozdeleni
{
    std::size_t n = 0;
    double min = NAN, median = NAN, p99 = NAN, max = NAN;
};

Rozdeleni Spocitat(std::vector<double> v);

// Differences between consecutive times.
std::vector<double> Intervaly(const std::vector<double>& t);

} // namespace merit
