// The program's options, and the runs of the worker at one reply latency.
#pragma once

#include "sim/Simulator.h"

#include <vector>

namespace merit
{

struct Volby
{
    double sekund = 30;
    std::vector<unsigned> latence = {1, 16};
    int startu = 5;
    bool startJednou = false;
};

// Exits with 2 and the usage on stderr when an option is not understood.
Volby Parsovat(int argc, char** argv);

// The worker's periods, reactions and hand-overs at one reply latency, its tables printed; the
// first latency also measures the connected idle state, the window kept busy and the trend.
void Latence(sim::Simulator& simulator, unsigned latence, const Volby& v, bool prvni);

} // namespace merit
