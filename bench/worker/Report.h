// The Markdown tables the program prints.
#pragma once

#include "worker/Measure.h"

#include <string>

namespace merit
{

// `x` with `mist` decimals; a dash for no value.
std::string Cislo(double x, int mist = 2);
// The heading of a table of distributions, and one row of it.
void HlavickaRozdeleni(const char* nadpis);
void RadekRozdeleni(const char* co, const Rozdeleni& r, const std::string& cil,
                    const std::string& verdikt);
const char* Splneno(bool ano);
// A period within `tolerance` of `interval`, judged on min, median and p99 (max is shown).
std::string Kolem(const Rozdeleni& r, double interval, double tolerance);

} // namespace merit
