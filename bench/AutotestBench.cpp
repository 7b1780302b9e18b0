// The default test plan on a simulated VORN-7241 on the standard adapter, in real time, at
// 1 ms and 16 ms reply latency: the run's total time beside its lower bound, the exchanges it
// makes times one round trip plus the waits the plan asks for (settle times and the module's
// start time after each measurement start). The round trip is measured right before and right
// after each run with plain one-byte register reads, so that the bound sees the same machine
// load as the run; the nominal bound (the latency as the round trip) is shown beside it.
//
//   vorn_autotest_bench [--runs N]    N runs per latency (default 3), the median is shown
#include "autotest/Engine.h"
#include "autotest/Session.h"
#include "module/Registers.h"
#include "sim/Simulator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The round trip of one exchange as the engine makes them: a one-byte register read, timed
// alone many times.
double roundTripMs(int exchanges)
{
    std::array<std::uint8_t, 1> b{};
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < exchanges; ++i)
        if (!modul::readRegisters(15, b).ok())
            return -1.0;
    return msSince(t0) / exchanges;
}

struct Row
{
    unsigned latencyMs = 0;
    std::uint64_t exchanges = 0;
    std::uint64_t waitedMs = 0;
    double roundTripMs = 0.0; // median over the runs
    double boundMs = 0.0;
    double totalMs = 0.0;
    double ratio = 0.0; // median of the runs' total / bound
    double minMs = 0.0;
    double maxMs = 0.0;
    std::string verdict;
};

bool measure(unsigned latencyMs, int runs, Row& row)
{
    sim::Simulator simulator;
    simulator.loadAdapterSet();
    simulator.setRecording(false);
    simulator.setLatencyMs(latencyMs);
    sim::install(simulator);

    autotest::Session session;
    std::string message;
    if (session.open("312345", message) != autotest::SessionError::None)
    {
        std::fprintf(stderr, "open: %s\n", message.c_str());
        return false;
    }
    const autotest::Plan plan = autotest::defaultPlan();
    const int probe = latencyMs <= 1 ? 200 : 30;
    row.latencyMs = latencyMs;

    std::vector<double> totals, trips, bounds, ratios;
    for (int i = 0; i < runs; ++i)
    {
        const double before = roundTripMs(probe);
        autotest::RunStats stats;
        const Clock::time_point t0 = Clock::now();
        const autotest::RunResult run = autotest::runTest(plan, session.identity(), {}, &stats);
        const double total = msSince(t0);
        const double trip = (before + roundTripMs(probe)) / 2.0;
        const double bound =
            static_cast<double>(stats.exchanges) * trip + static_cast<double>(stats.waitedMs);
        totals.push_back(total);
        trips.push_back(trip);
        bounds.push_back(bound);
        ratios.push_back(total / bound);
        row.exchanges = stats.exchanges;
        row.waitedMs = stats.waitedMs;
        row.verdict = std::string(autotest::verdictName(run.overall));
    }
    session.close();
    sim::uninstall();

    row.totalMs = median(totals);
    row.roundTripMs = median(trips);
    row.boundMs = median(bounds);
    row.ratio = median(ratios);
    row.minMs = *std::min_element(totals.begin(), totals.end());
    row.maxMs = *std::max_element(totals.begin(), totals.end());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }

    std::vector<Row> rows;
    for (const unsigned latency : {1u, 16u})
    {
        Row row;
        if (!measure(latency, runs, row))
            return 1;
        rows.push_back(row);
    }

    std::printf(
        "\n## Automatic test, default plan on a simulated VORN-7241 (median of %d runs)\n\n", runs);
    std::printf(
        "| latency | verdict | exchanges | waits | round trip | lower bound | total (min .. "
        "max) | total / bound | goal | nominal bound |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const Row& r : rows)
    {
        const bool ok = r.ratio <= 1.25;
        met = met && ok;
        const double nominal = static_cast<double>(r.exchanges * r.latencyMs + r.waitedMs);
        std::printf("| %u ms | %s | %llu | %llu ms | %.3f ms | %.0f ms | %.0f ms (%.0f .. %.0f) | "
                    "%.3f | %s | %.0f ms |\n",
                    r.latencyMs, r.verdict.c_str(), static_cast<unsigned long long>(r.exchanges),
                    static_cast<unsigned long long>(r.waitedMs), r.roundTripMs, r.boundMs,
                    r.totalMs, r.minMs, r.maxMs, r.ratio, ok ? "met (<= 1.25)" : "missed (> 1.25)",
                    nominal);
    }
    return met ? 0 : 1;
}
