/*
 * Prints Markdown tables of timing distributions to stdout: a heading fixes the eight columns, and
 * each row must fill the same eight.
 */
#include "worker/Report.h"

#include <cstdio>

namespace merit
{

std::string Cislo(double x, int mist)
{
    if (std::isnan(x))
        return "–";
    char t[32];
    std::snprintf(t, sizeof t, "%.*f", mist, x);
    return t;
}

void RadekRozdeleni(const char* co, const Rozdeleni& r, const std::string& cil,
                    const std::string& verdikt)
{
    std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s |\n", co, r.n, Cislo(r.min).c_str(),
                Cislo(r.median).c_str(), Cislo(r.p99).c_str(), Cislo(r.max).c_str(), cil.c_str(),
                verdikt.c_str());
}

const char* Splneno(bool ano)
{
    return ano ? "met" : "**missed**";
}

void HlavickaRozdeleni(const char* nadpis)
{
    std::printf("\n%s\n\n", nadpis);
    std::printf("| ms | n | min | median | p99 | max | goal | |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
}

std::string Kolem(const Rozdeleni& r, double interval, double tolerance)
{
    // With no samples the goal counts as missed. For 100 ± 2, min 98.5 and p99 101.9 pass; a max
    // of 105 leaves the verdict at met and only adds the note.
    const bool ok = r.n > 0 && r.min >= interval - tolerance && r.p99 <= interval + tolerance;
    std::string s = Splneno(ok);
    if (ok && r.max > interval + tolerance)
        s += " (max over)";
    return s;
}

} // namespace merit
