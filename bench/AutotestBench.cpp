// Plans on a simulated VORN-7241 on the standard adapter, in real time, at 1 ms and 16 ms reply
// latency: each run's exchanges and total time beside the plan's least cost (planCost: the
// exchanges the protocol's rules count, each one round trip, plus the waits that no exchange can
// fill). The round trip is measured right before and right after each run with plain one-byte
// register reads, so that the bound sees the same machine load as the run.
//
//   vorn_autotest_bench [--runs N] [--plan FILE]...
//     N runs per plan and latency (default 3), the median is shown; each --plan adds a plan
//     file to the previous production plan and the built-in plans.
#include "PlanFixtures.h"
#include "autotest/Engine.h"
#include "autotest/Schedule.h"
#include "autotest/Session.h"
#include "module/Registers.h"
#include "sim/Simulator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Goal: every plan within this factor of its least cost.
constexpr double kGoalRatio = 1.15;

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

struct NamedPlan
{
    std::string label;
    autotest::Plan plan;
};

struct Row
{
    std::string plan;
    unsigned latencyMs = 0;
    std::string verdict;
    std::uint64_t exchanges = 0;
    std::uint64_t counted = 0; // planCost's exchanges
    double roundTripMs = 0.0;  // median over the runs
    double boundMs = 0.0;
    double totalMs = 0.0;
    double minMs = 0.0;
    double maxMs = 0.0;
    double ratio = 0.0; // median of the runs' total / bound
};

bool measure(const std::vector<NamedPlan>& plans, unsigned latencyMs, int runs,
             std::vector<Row>& rows)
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
        sim::uninstall();
        return false;
    }
    const int probe = latencyMs <= 1 ? 200 : 30;
    for (const NamedPlan& p : plans)
    {
        Row row;
        row.plan = p.label;
        row.latencyMs = latencyMs;
        std::vector<double> totals, trips, bounds, ratios;
        for (int i = 0; i < runs; ++i)
        {
            const double before = roundTripMs(probe);
            autotest::RunStats stats;
            const Clock::time_point t0 = Clock::now();
            const autotest::RunResult run =
                autotest::runTest(p.plan, session.identity(), {}, &stats);
            const double total = msSince(t0);
            const double trip = (before + roundTripMs(probe)) / 2.0;
            const autotest::PlanCost cost = autotest::planCost(p.plan, trip);
            totals.push_back(total);
            trips.push_back(trip);
            bounds.push_back(cost.boundMs);
            ratios.push_back(total / cost.boundMs);
            row.exchanges = stats.exchanges;
            row.counted = cost.exchanges;
            row.verdict = std::string(autotest::verdictName(run.overall));
        }
        row.totalMs = median(totals);
        row.roundTripMs = median(trips);
        row.boundMs = median(bounds);
        row.ratio = median(ratios);
        row.minMs = *std::min_element(totals.begin(), totals.end());
        row.maxMs = *std::max_element(totals.begin(), totals.end());
        rows.push_back(row);
    }
    session.close();
    sim::uninstall();
    return true;
}

bool readPlan(const char* path, std::vector<NamedPlan>& plans)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const autotest::PlanParse p = autotest::parsePlan(text.str());
    if (!in || !p.plan)
    {
        std::fprintf(stderr, "%s: %s\n", path,
                     p.errors.empty() ? "cannot be read" : p.errors.front().c_str());
        return false;
    }
    plans.push_back({path, *p.plan});
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::vector<NamedPlan> plans = {{"previous (-5/0/+5 V)", testplans::previousPlan()}};
    for (const autotest::BuiltinPlan& b : autotest::builtinPlans())
        if (const std::optional<autotest::Plan> p = autotest::builtinPlan(b.key))
            plans.push_back({std::string(b.key), *p});
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--plan") == 0 && i + 1 < argc)
        {
            if (!readPlan(argv[++i], plans))
                return 2;
        }
        else
        {
            std::fprintf(stderr, "usage: %s [--runs N] [--plan FILE]...\n", argv[0]);
            return 2;
        }
    }

    std::vector<Row> rows;
    for (const unsigned latency : {1u, 16u})
        if (!measure(plans, latency, runs, rows))
            return 1;

    std::printf("\n## Automatic test on a simulated VORN-7241 (median of %d runs)\n\n", runs);
    std::printf("| plan | latency | verdict | exchanges (counted) | round trip | least cost | "
                "total (min .. max) | total / least | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const Row& r : rows)
    {
        const bool ok = r.ratio <= kGoalRatio && r.exchanges == r.counted;
        met = met && ok;
        std::printf("| %s | %u ms | %s | %llu (%llu) | %.3f ms | %.0f ms | %.0f ms (%.0f .. %.0f) "
                    "| %.3f | %s |\n",
                    r.plan.c_str(), r.latencyMs, r.verdict.c_str(),
                    static_cast<unsigned long long>(r.exchanges),
                    static_cast<unsigned long long>(r.counted), r.roundTripMs, r.boundMs, r.totalMs,
                    r.minMs, r.maxMs, r.ratio, ok ? "met (<= 1.15)" : "missed");
    }
    return met ? 0 : 1;
}
