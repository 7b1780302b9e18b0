// The default test plan on a simulated VORN-7241 on the standard adapter, in real time, at
// 1 ms and 16 ms reply latency: the run's total time beside its lower bound, the exchanges it
// makes times one round trip plus the waits the plan asks for (settle times and the module's
// start time after each measurement start).
//
//   vorn_autotest_bench [--runs N]    N runs per latency (default 3), the median is shown
#include "autotest/Engine.h"
#include "autotest/Registers.h"
#include "autotest/Session.h"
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
        if (!autotest::readRegisters(15, b).ok)
            return -1.0;
    return msSince(t0) / exchanges;
}

struct Row
{
    unsigned latencyMs = 0;
    std::uint64_t exchanges = 0;
    std::uint64_t waitedMs = 0;
    double roundTripMs = 0.0;
    double boundMs = 0.0;
    double totalMs = 0.0;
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
    row.latencyMs = latencyMs;
    row.roundTripMs = roundTripMs(latencyMs == 1 ? 400 : 60);

    std::vector<double> totals;
    for (int i = 0; i < runs; ++i)
    {
        autotest::RunStats stats;
        const Clock::time_point t0 = Clock::now();
        const autotest::RunResult run = autotest::runTest(plan, session.identity(), {}, &stats);
        totals.push_back(msSince(t0));
        row.exchanges = stats.exchanges;
        row.waitedMs = stats.waitedMs;
        row.verdict = std::string(autotest::verdictName(run.overall));
    }
    session.close();
    sim::uninstall();

    row.totalMs = median(totals);
    row.minMs = *std::min_element(totals.begin(), totals.end());
    row.maxMs = *std::max_element(totals.begin(), totals.end());
    row.boundMs =
        static_cast<double>(row.exchanges) * row.roundTripMs + static_cast<double>(row.waitedMs);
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
    std::printf("| latency | verdict | exchanges | round trip | waits | lower bound | total "
                "(min .. max) | total / bound | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const Row& r : rows)
    {
        const double ratio = r.totalMs / r.boundMs;
        const bool ok = ratio <= 1.25;
        met = met && ok;
        std::printf("| %u ms | %s | %llu | %.3f ms | %llu ms | %.0f ms | %.0f ms (%.0f .. %.0f) | "
                    "%.3f | %s |\n",
                    r.latencyMs, r.verdict.c_str(), static_cast<unsigned long long>(r.exchanges),
                    r.roundTripMs, static_cast<unsigned long long>(r.waitedMs), r.boundMs,
                    r.totalMs, r.minMs, r.maxMs, ratio, ok ? "met (<= 1.25)" : "missed (> 1.25)");
    }
    return met ? 0 : 1;
}
