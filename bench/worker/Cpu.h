// CPU time: of the process, of the GUI thread and of the whole machine, over a stretch of the
// run, with the requests and queue polls of the same stretch; and the table of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace merit
{

// The whole machine's CPU time so far (all cores, ms): busy, and stolen by the hypervisor. Other
// programs busy meanwhile show as busy time beyond our own, and explain outliers.
struct Stroj
{
    double busy = 0, steal = 0;
};

struct Usek
{
    double od = 0, po = 0;
    double cpuProces = 0, cpuGui = 0;
    Stroj stroj;
    std::uint64_t dotazy = 0;
    std::size_t pozadavky = 0;

    void Zacit();
    void Skoncit();
    double Sekund() const { return (po - od) / 1000.0; }
};

// A stretch for the CPU table, under the state it was measured in.
void ZapsatCpu(const std::string& stav, const Usek& u);
// Beside the last stretch written: a thread of the bench's own that only slept 1 ms at a time
// meanwhile, its CPU (ms) and wake-ups; its CPU is taken out of the stretch's process and
// machine time, so the row shows the tool alone.
void ZapsatReferenci(double cpuMs, double probuzeni, double sekund);
// The calling thread's CPU time so far, ms.
double CpuVlakna();
void TiskCpu();

} // namespace merit
