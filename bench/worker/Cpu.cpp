/*
 * Measures CPU time over stretches of the run and prints it as Markdown. A stretch is started,
 * ended and then stored as a row; a reference measurement may follow and corrects the row stored
 * last. The rows gather in one unguarded list until the table is printed. Times are kept in
 * milliseconds and become shares of one core only in the output.
 */
#include "worker/Cpu.h"

#include "worker/Measure.h"
#include "worker/Recorder.h"
#include "worker/Report.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace merit
{

namespace
{

// `kdo` selects the whole process or the calling thread. User and system time are added: 1 s
// 200000 µs and 0 s 300000 µs give 1500 ms.
double CpuMs(int kdo)
{
    rusage r{};
    getrusage(kdo, &r);
    auto ms = [](const timeval& t)
    { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// Reads the first line of /proc/stat, the sum over all cores. Without the file or with fewer than
// eight numbers both values stay 0.
Stroj StrojMs()
{
    Stroj s;
    FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr)
        return s;
    unsigned long long u = 0, n = 0, sy = 0, idle = 0, io = 0, irq = 0, sirq = 0, st = 0;
    if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &u, &n, &sy, &idle, &io, &irq,
                    &sirq, &st) == 8)
    {
        // The kernel counts in ticks; at 100 ticks a second one is 10 ms.
        const double tik = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        s.busy = static_cast<double>(u + n + sy + irq + sirq) * tik;
        s.steal = static_cast<double>(st) * tik;
    }
    std::fclose(f);
    return s;
}

struct CpuRadek
{
    std::string stav;
    Usek u;
    double referenceCpuMs = -1; // < 0: none measured beside it
    double referenceProbuzeni = 0;
};
std::vector<CpuRadek> CpuRadky;

} // namespace

// Until Skoncit the fields hold absolute readings, not amounts. Both calls belong on the GUI
// thread, since RUSAGE_THREAD reads whichever thread calls.
void Usek::Zacit()
{
    od = Ted();
    cpuProces = CpuMs(RUSAGE_SELF);
    cpuGui = CpuMs(RUSAGE_THREAD);
    stroj = StrojMs();
    dotazy = DotazuNaFrontu();
    pozadavky = PocetPozadavku();
}

// Turns the readings into differences in place, so it may run only once per Zacit.
void Usek::Skoncit()
{
    po = Ted();
    cpuProces = CpuMs(RUSAGE_SELF) - cpuProces;
    cpuGui = CpuMs(RUSAGE_THREAD) - cpuGui;
    const Stroj ted = StrojMs();
    stroj = {ted.busy - stroj.busy, ted.steal - stroj.steal};
    dotazy = DotazuNaFrontu() - dotazy;
    pozadavky = PocetPozadavku() - pozadavky;
}

void ZapsatCpu(const std::string& stav, const Usek& u)
{
    CpuRadky.push_back({stav, u});
}

void ZapsatReferenci(double cpuMs, double probuzeni, double sekund)
{
    (void)sekund;
    // Needs a row, so ZapsatCpu must come first.
    CpuRadek& r = CpuRadky.back();
    r.u.cpuProces -= cpuMs;
    // Taken from both sums, so their difference, the other programs' share, stays the same.
    r.u.stroj.busy -= cpuMs;
    r.referenceCpuMs = cpuMs;
    r.referenceProbuzeni = probuzeni;
}

double CpuVlakna()
{
    return CpuMs(RUSAGE_THREAD);
}

void TiskCpu()
{
    std::printf("\n## CPU (user + system, share of one core; the last two columns: other "
                "programs on the machine and time stolen by the hypervisor meanwhile)\n\n");
    std::printf("| state | s | process | GUI thread | other threads (worker, Qt) | requests/s | "
                "queue polls per request | goal | | other programs | stolen |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CpuRadek& r : CpuRadky)
    {
        const double s = r.u.Sekund();
        // Milliseconds / 10 / seconds is percent of one core: 250 ms in 5 s give 5 %.
        const double proces = r.u.cpuProces / 10.0 / s;
        const double gui = r.u.cpuGui / 10.0 / s;
        const bool klid = r.stav.starts_with("connected, idle");
        // The two sums come from different counters read at slightly different moments; a small
        // negative difference is shown as 0.
        const double jini = std::max(0.0, r.u.stroj.busy - r.u.cpuProces) / 10.0 / s;
        const double ukradeno = r.u.stroj.steal / 10.0 / s;
        std::printf(
            "| %s | %.1f | %s %% | %s %% | %s %% | %s | %s | %s | %s | %s %% | %s %% |\n",
            r.stav.c_str(), s, Cislo(proces).c_str(), Cislo(gui).c_str(),
            Cislo(proces - gui).c_str(), Cislo(static_cast<double>(r.u.pozadavky) / s, 1).c_str(),
            r.u.pozadavky
                ? Cislo(static_cast<double>(r.u.dotazy) / static_cast<double>(r.u.pozadavky), 0)
                      .c_str()
                : "–",
            klid ? "< 1 %" : "", klid ? Splneno(proces < 1.0) : "", Cislo(jini, 1).c_str(),
            Cislo(ukradeno, 1).c_str());
    }
    // The floor under the idle rows: the same wake-ups with no work at all.
    for (const CpuRadek& r : CpuRadky)
        if (r.referenceCpuMs >= 0)
        {
            const double s = r.u.Sekund();
            // CPU per wake-up in µs: 30 ms over 1000 wake-ups are 30 µs each.
            std::printf("\nBeside \"%s\": a thread that only sleeps 1 ms in a loop used %s %% of a "
                        "core (%s wake-ups/s, %s µs each).",
                        r.stav.c_str(), Cislo(r.referenceCpuMs / 10.0 / s).c_str(),
                        Cislo(r.referenceProbuzeni / s, 0).c_str(),
                        Cislo(r.referenceProbuzeni > 0
                                  ? r.referenceCpuMs * 1000.0 / r.referenceProbuzeni
                                  : 0.0,
                              1)
                            .c_str());
        }
    std::printf("\n");
}

} // namespace merit
