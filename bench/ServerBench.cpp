// Pushes into a local PostgreSQL server, made for the run in a temporary folder and durable (it
// waits for the disk at each commit, as a line's server does): first one station alone, then
// eight stations at once, each on its own connection, each run the healthy VORN-7241's full record.
// Prints the runs per second and the median and 95th percentile of one push.
//
//   vorn_server_bench [--runs N]     N runs per station (default 200)
#include "history/Server.h"
#include "support/PgServer.h"
#include "support/RunFixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Goal: one push within this time.
constexpr double kGoalPushMs = 20.0;

struct Figures
{
    double runsPerSecond = 0;
    double medianMs = 0;
    double p95Ms = 0;
    int failures = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The standard plan's size on a VORN-7241: 8 steps, 40 measurements.
constexpr int kSteps = 8;
constexpr int kMeasurementsPerStep = 5;

// Another run for every station and number: its own identity and start, the healthy module's
// record with the standard plan's steps and measurements.
autotest::RunResult runOf(int station, int k)
{
    autotest::RunResult r = fixtures::healthyRun();
    r.steps.clear();
    for (int i = 0; i < kSteps; ++i)
    {
        std::vector<autotest::Measurement> ms;
        ms.reserve(kMeasurementsPerStep);
        for (int m = 0; m < kMeasurementsPerStep; ++m)
            ms.push_back(fixtures::volts("aout0-ain" + std::to_string(i) + ".p" + std::to_string(m),
                                         "AIN" + std::to_string(i) + " při AOUT0", 4.999 + m * 1e-4,
                                         5.0, 0.01));
        r.steps.push_back(fixtures::step(
            "s" + std::to_string(i), "analog_loopback", "Smyčka AOUT0 → AIN" + std::to_string(i),
            autotest::Verdict::Pass, std::move(ms), std::chrono::milliseconds(180)));
    }
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(station),
                  static_cast<unsigned>(k));
    r.runId = id;
    r.start += std::chrono::minutes(k);
    r.station = "zkusebna-" + std::to_string(station);
    return r;
}

Figures pushFrom(const std::string& address, int stations, int runs, int firstStation)
{
    std::vector<std::vector<double>> times(static_cast<std::size_t>(stations));
    std::vector<int> failures(static_cast<std::size_t>(stations), 0);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(stations));
    const Clock::time_point t0 = Clock::now();
    for (int s = 0; s < stations; ++s)
    {
        threads.emplace_back(
            [&, s]
            {
                auto server = history::Server::connect(address);
                auto& mine = times[static_cast<std::size_t>(s)];
                if (!server.ok())
                {
                    std::fprintf(stderr, "%s\n", server.error.c_str());
                    failures[static_cast<std::size_t>(s)] = runs;
                    return;
                }
                for (int k = 0; k < runs; ++k)
                {
                    const autotest::RunResult r = runOf(firstStation + s, k);
                    const Clock::time_point p0 = Clock::now();
                    const auto pushed = server.value->push(r);
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
                    if (!pushed.ok() || *pushed.value != history::Pushed::Inserted)
                        ++failures[static_cast<std::size_t>(s)];
                }
            });
    }
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (const auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    Figures f;
    f.runsPerSecond = static_cast<double>(all.size()) / seconds;
    f.medianMs = percentile(all, 0.5);
    f.p95Ms = percentile(all, 0.95);
    for (const int n : failures)
        f.failures += n;
    return f;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-22s %8.0f runs/s   push median %6.2f ms   p95 %6.2f ms   %s%s\n", name,
                f.runsPerSecond, f.medianMs, f.p95Ms, f.p95Ms <= kGoalPushMs ? "ok" : "OVER GOAL",
                f.failures != 0 ? "   (pushes failed!)" : "");
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    pgtest::PgServer server(true);
    if (!server.failure().empty())
    {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    if (!history::Server::connect(server.adminAddress()).ok())
    {
        std::fprintf(stderr, "the schema could not be made\n");
        return 1;
    }
    const fixtures::RunResult sample = runOf(0, 0);
    std::size_t measurements = 0;
    for (const auto& s : sample.steps)
        measurements += s.measurements.size();
    std::printf("Each run: %zu steps, %zu measurements; goal: one push <= %.0f ms (p95)\n",
                sample.steps.size(), measurements, kGoalPushMs);
    const Figures one = pushFrom(server.stationAddress(), 1, runs, 0);
    print("1 station", one);
    const Figures eight = pushFrom(server.stationAddress(), 8, runs, 100);
    print("8 stations at once", eight);

    // What a run costs on disk, each table and index, and so a line of 50 stations at one run a
    // minute for a year.
    constexpr double kRunsPerYear = 50.0 * 60 * 24 * 365;
    std::string sizes;
    const int stored = runs * 9;
    if (server.admin("SELECT string_agg(c.relname || ' ' || pg_total_relation_size(c.oid) - "
                     "CASE WHEN c.relkind = 'r' THEN pg_indexes_size(c.oid) ELSE 0 END, ';' "
                     "ORDER BY c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE n.nspname = 'public' AND c.relkind IN ('r', 'i')",
                     "vorn", &sizes))
    {
        std::printf("\nOn disk per run (%d runs stored) and for %.1f M runs a year:\n", stored,
                    kRunsPerYear / 1e6);
        std::size_t at = 0;
        while (at < sizes.size())
        {
            const std::size_t end = std::min(sizes.find(';', at), sizes.size());
            const std::string item = sizes.substr(at, end - at);
            const std::size_t space = item.rfind(' ');
            const double bytes = std::atof(item.c_str() + space + 1) / stored;
            std::printf("  %-22s %8.0f B/run  %8.1f GB/year\n", item.substr(0, space).c_str(),
                        bytes, bytes * kRunsPerYear / 1e9);
            at = end + 1;
        }
    }
    return one.failures + eight.failures == 0 ? 0 : 1;
}
