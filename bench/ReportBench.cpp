// The yield and capability report over a large history: a generator fills a history file with
// runs of many measurements each (one transaction, prepared statements, rows written directly),
// then the report is made from it as the command line makes it, each query timed; with --server
// also from a line's server that holds the same history.
//
//   vorn_report_bench [--runs N] [--measurements M] [--db FILE] [--keep]
//                     [--server | --server-only] [--repeat K] [--explain]
//     N runs (default 100000) of M measurements (default 60) over 60 days; FILE (default a
//     temporary one, made by the history's own schema with its indexes) is made anew unless
//     --keep finds it already there.
//     --server: a temporary PostgreSQL server is started (as the tests start it), its schema
//     made by the program's own migration, the file's history copied into it and the report
//     made from it as well, through a report user's login; --server-only: from the server
//     alone. Each report is made K times (default 1) and the medians printed. --explain: the
//     plans of the queries that took a tenth of the goal or more (the server's with their
//     times, EXPLAIN ANALYZE).
//
// The CPU time is this process's and, from the server, that of the server's processes too.
#include "analysis/Yield.h"
#include "history/History.h"
#include "history/Server.h"
#include "history/SqliteSource.h"
#include "reportbench/CopyToServer.h"
#include "reportbench/ServerCpu.h"
#include "support/PgServer.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Goal: the whole report within this many seconds.
constexpr double kGoalSeconds = 10.0;
constexpr int kDays = 60;
constexpr int kMeasurementsPerStep = 10;
constexpr std::int64_t kFirstDayMs = 1794268800000; // 2026-11-10T00:00:00Z

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool check(sqlite3* db, int code, const char* what)
{
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

struct Statement
{
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void text(int i, const std::string& t)
    {
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    bool run(sqlite3* db, const char* what)
    {
        const int code = sqlite3_step(s);
        sqlite3_reset(s);
        return check(db, code, what);
    }
};

std::string utcText(std::int64_t ms)
{
    const auto t = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(t - day)};
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return s;
}

// Units tested one after another; a failed or interrupted one is tested again. Each run has
// `measurements` voltages in steps of ten, spread around their nominal values, a few of them
// off (the run fails on them); one run in a hundred ends in ERROR on a lost link.
bool generate(const std::filesystem::path& path, int runs, int measurements)
{
    {
        auto made = history::Database::open(path);
        if (!made.ok())
        {
            std::fprintf(stderr, "%s\n", made.error.c_str());
            return false;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK)
        return check(db, SQLITE_ERROR, "open");
    // A bench file: no journal to keep, no waiting for the disk.
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF", nullptr, nullptr,
                 nullptr);
    bool ok = check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    {
        Statement plan(db, "INSERT INTO plans (hash, name, text) VALUES ('bench', 'bench', '{}')");
        ok = ok && plan.run(db, "plan");
        Statement run(db, "INSERT INTO runs (id, run_uuid, serial, usb_serial, module_type, "
                          "firmware, fpga, start_ms, start_utc, start_local, duration_ms, station, "
                          "operator, plan_name, plan_hash, tool_version, verdict, cancelled, "
                          "attempt) VALUES (?1, ?2, ?3, ?3 || 'A', 'VORN-7241', 'uP 3.08', "
                          "'FPGA 2.11', ?4, ?5, ?5, ?6, ?7, ?8, 'bench', 'bench', '1.1.0', ?9, 0, "
                          "?10)");
        Statement step(db, "INSERT INTO steps (run_id, position, step_id, kind, title, verdict, "
                           "message, duration_ms) VALUES (?1, ?2, ?3, 'analog_loopback', ?3, ?4, "
                           "?5, 500)");
        Statement value(db, "INSERT INTO measurements (run_id, step_position, position, "
                            "measurement_id, name, limit_kind, value, low, high, expected, unit, "
                            "text, verdict) VALUES (?1, ?2, ?3, ?4, ?4, 'range', ?5, ?6, ?7, ?8, "
                            "'V', '', ?9)");
        std::mt19937_64 random(17);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const std::int64_t spacingMs = std::int64_t{kDays} * 86400000 / std::max(1, runs);
        int unit = 0;
        int attempt = 1;
        for (int r = 1; ok && r <= runs; ++r)
        {
            const std::string serial = std::to_string(300000 + unit);
            const std::int64_t startMs = kFirstDayMs + spacingMs * r;
            const bool error = uniform(random) < 0.01;
            // A unit tested again fails less often than one tested for the first time.
            const double offChance = attempt == 1 ? 0.0015 : 0.0004;
            bool failed = false;
            const int steps = (measurements + kMeasurementsPerStep - 1) / kMeasurementsPerStep;
            const int errorStep = error ? static_cast<int>(uniform(random) * steps) : steps;
            for (int s = 0; ok && s < steps && s <= errorStep; ++s)
            {
                bool stepFailed = false;
                for (int k = 0; k < kMeasurementsPerStep && s < errorStep; ++k)
                {
                    const int index = s * kMeasurementsPerStep + k;
                    if (index >= measurements)
                        break;
                    const double expected = -5.0 + 10.0 * k / (kMeasurementsPerStep - 1);
                    const double tolerance = 0.02;
                    // Each measurement has a capability of its own, from about 0.8 to 3.
                    const double sigma = tolerance / (2.4 + 0.3 * (index % 23));
                    double v = expected + sigma * noise(random);
                    if (uniform(random) < offChance)
                        v = expected + (uniform(random) < 0.5 ? -1.5 : 1.5) * tolerance;
                    const bool pass = v >= expected - tolerance && v <= expected + tolerance;
                    stepFailed = stepFailed || !pass;
                    char id[48];
                    std::snprintf(id, sizeof id, "step%02d.l%d.mean", s, k);
                    sqlite3_bind_int64(value.s, 1, r);
                    sqlite3_bind_int(value.s, 2, s);
                    sqlite3_bind_int(value.s, 3, k);
                    value.text(4, id);
                    sqlite3_bind_double(value.s, 5, v);
                    sqlite3_bind_double(value.s, 6, expected - tolerance);
                    sqlite3_bind_double(value.s, 7, expected + tolerance);
                    sqlite3_bind_double(value.s, 8, expected);
                    value.text(9, pass ? "PASS" : "FAIL");
                    // Its step follows it: this connection does not enforce the keys.
                    ok = ok && value.run(db, "measurement");
                }
                failed = failed || stepFailed;
                char stepId[16];
                std::snprintf(stepId, sizeof stepId, "step%02d", s);
                sqlite3_bind_int64(step.s, 1, r);
                sqlite3_bind_int(step.s, 2, s);
                step.text(3, stepId);
                const bool erred = s == errorStep;
                step.text(4, erred ? "ERROR" : stepFailed ? "FAIL" : "PASS");
                step.text(5, erred ? "Modul přestal odpovídat (FT_IO_ERROR)" : "");
                ok = ok && step.run(db, "step");
            }
            char uuid[40];
            std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", r);
            sqlite3_bind_int64(run.s, 1, r);
            run.text(2, uuid);
            run.text(3, serial);
            sqlite3_bind_int64(run.s, 4, startMs);
            run.text(5, utcText(startMs));
            sqlite3_bind_int64(run.s, 6, 40000 + static_cast<std::int64_t>(uniform(random) * 8000));
            run.text(7, "stanice-" + std::to_string(r % 4 + 1));
            run.text(8, "operátor " + std::to_string((r / 500) % 6 + 1));
            run.text(9, error ? "ERROR" : failed ? "FAIL" : "PASS");
            sqlite3_bind_int(run.s, 10, attempt);
            ok = ok && run.run(db, "run");
            if (error || failed)
                ++attempt;
            else
            {
                ++unit;
                attempt = 1;
            }
            if (attempt > 3)
            {
                ++unit; // scrapped
                attempt = 1;
            }
        }
    }
    ok = ok && check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    return ok;
}

// One query the report asked, kept to be explained after the timing.
struct Asked
{
    std::string sql;
    std::vector<history::Value> parameters;
    double seconds = 0;
};

// The CPU seconds spent so far: this process's, and the server's where it does the work.
struct CpuClocks
{
    std::function<double()> server; // none for the local file

    double process() const { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
    double serverSeconds() const { return server ? server() : 0.0; }
};

// Times every query the report asks; the slow ones are kept.
class TimedSource final : public history::Source
{
public:
    TimedSource(history::Source& inner, const CpuClocks& cpu) : inner_(inner), cpu_(cpu) {}
    vorn::Result<std::vector<history::Row>> query(std::string_view sql,
                                                  const std::vector<history::Value>& p) override
    {
        const auto t0 = Clock::now();
        const double cpu0 = cpu_.process() + cpu_.serverSeconds();
        auto r = inner_.query(sql, p);
        const double seconds = secondsSince(t0);
        const double cpu = cpu_.process() + cpu_.serverSeconds() - cpu0;
        const std::string head(sql.substr(0, std::min<std::size_t>(sql.size(), 64)));
        std::printf("  %7.3f s (CPU %6.3f s)  %5zu rows  %s…\n", seconds, cpu,
                    r.ok() ? r.value->size() : std::size_t{0}, head.c_str());
        if (seconds >= kSlowSeconds)
            slow_.push_back({std::string(sql), p, seconds});
        return r;
    }
    std::string describe() const override { return inner_.describe(); }

    const std::vector<Asked>& slow() const { return slow_; }

private:
    // A query worth its plan: a tenth of the goal.
    static constexpr double kSlowSeconds = kGoalSeconds / 10;
    history::Source& inner_;
    const CpuClocks& cpu_;
    std::vector<Asked> slow_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Makes the report `repeat` times as the command line makes it (the figures, then the page) and
// prints each time, then the medians; false when a report failed or the goal was missed.
bool timeReport(const char* from, history::Source& source, const CpuClocks& clocks, int repeat,
                std::vector<Asked>& slow)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<double> serverCpus;
    for (int i = 1; i <= repeat; ++i)
    {
        std::printf("report from %s (%d of %d):\n", from, i, repeat);
        TimedSource timed(source, clocks);
        const auto t0 = Clock::now();
        const double cpu0 = clocks.process();
        const double server0 = clocks.serverSeconds();
        auto report = analysis::buildReport(timed, {}, "bench");
        if (!report.ok())
        {
            std::fprintf(stderr, "%s\n", report.error.c_str());
            return false;
        }
        std::ostringstream page;
        analysis::writeHtml(page, *report.value);
        walls.push_back(secondsSince(t0));
        serverCpus.push_back(clocks.serverSeconds() - server0);
        cpus.push_back(clocks.process() - cpu0 + serverCpus.back());
        std::printf(
            "  %lld runs, %lld units, %zu measurements, page %.1f kB in %.2f s, CPU %.2f s\n",
            static_cast<long long>(report.value->runs), static_cast<long long>(report.value->units),
            report.value->measurements.size(), static_cast<double>(page.str().size()) / 1e3,
            walls.back(), cpus.back());
        if (i == repeat)
            slow = timed.slow();
    }
    const double wall = median(walls);
    std::printf("REPORT FROM %s: median of %d: %.2f s wall, CPU %.2f s", from, repeat, wall,
                median(cpus));
    if (clocks.server)
        std::printf(" (the server's %.2f s)", median(serverCpus));
    std::printf(" (goal <= %.0f s): %s\n", kGoalSeconds, wall <= kGoalSeconds ? "met" : "NOT MET");
    return wall <= kGoalSeconds;
}

// The plans of the slow queries, as the engine runs them (`prefix` is its EXPLAIN).
void explain(history::Source& source, const std::string& prefix, const std::vector<Asked>& slow)
{
    for (const Asked& a : slow)
    {
        std::printf("\n%.3f s: %.300s…\n", a.seconds, a.sql.c_str());
        auto plan = source.query(prefix + a.sql, a.parameters);
        if (!plan.ok())
        {
            std::printf("  %s\n", plan.error.c_str());
            continue;
        }
        for (const history::Row& row : *plan.value)
            if (const auto* line = row.empty() ? nullptr : std::get_if<std::string>(&row.back()))
                std::printf("  %s\n", line->c_str());
    }
}

using PgConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A temporary server with the product's schema, the file's history copied into it, and the
// report from there.
bool reportFromServer(const std::filesystem::path& path, int repeat, bool explainSlow)
{
    // Not durable: the report only reads, and the copy need not wait for the disk.
    pgtest::PgServer server;
    if (!server.failure().empty())
    {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return false;
    }
    if (auto owner = history::Server::connect(server.adminAddress()); !owner.ok())
    {
        std::fprintf(stderr, "%s\n", owner.error.c_str());
        return false;
    }
    const PgConnection admin(PQconnectdb(server.adminAddress().c_str()), &PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK)
    {
        std::fprintf(stderr, "%s", PQerrorMessage(admin.get()));
        return false;
    }
    const auto t0 = Clock::now();
    if (const std::string f = reportbench::copyHistory(path, admin.get()); !f.empty())
    {
        std::fprintf(stderr, "copy to the server: %s\n", f.c_str());
        return false;
    }
    std::string size;
    server.admin("SELECT pg_database_size('vorn')", "vorn", &size);
    std::printf("copied to the server, vacuumed and analysed in %.1f s (%.0f MB)\n",
                secondsSince(t0), std::atof(size.c_str()) / 1e6);

    const int postmaster = reportbench::parentOf(PQbackendPID(admin.get()));
    CpuClocks clocks;
    clocks.server = [postmaster] { return reportbench::serverCpuSeconds(postmaster); };
    // A report user's login, as `vorn7240 report --db` connects.
    auto reader = history::Server::connect(server.readerAddress());
    if (!reader.ok())
    {
        std::fprintf(stderr, "%s\n", reader.error.c_str());
        return false;
    }
    std::vector<Asked> slow;
    const bool met = timeReport("the server", *reader.value, clocks, repeat, slow);
    if (explainSlow)
        explain(*reader.value, "EXPLAIN (ANALYZE, BUFFERS) ", slow);
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 100000;
    int measurements = 60;
    int repeat = 1;
    std::filesystem::path path = std::filesystem::temp_directory_path() / "vorn-report-bench.db";
    bool keep = false;
    bool fromServer = false;
    bool fromFile = true;
    bool explainSlow = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--measurements" && i + 1 < argc)
            measurements = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--db" && i + 1 < argc)
            path = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--server")
            fromServer = true;
        else if (a == "--server-only")
        {
            fromServer = true;
            fromFile = false;
        }
        else if (a == "--explain")
            explainSlow = true;
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--measurements M] [--db FILE] [--keep] "
                         "[--server | --server-only] [--repeat K] [--explain]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!keep || !std::filesystem::exists(path))
    {
        std::filesystem::remove(path);
        const auto t0 = Clock::now();
        if (!generate(path, runs, measurements))
            return 1;
        std::printf("generated %d runs x %d measurements in %.1f s (%.0f MB)\n", runs, measurements,
                    secondsSince(t0), static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    }
    // A kept file made by an older schema is brought to this program's, as storing a run would.
    if (auto current = history::Database::open(path); !current.ok())
    {
        std::fprintf(stderr, "%s\n", current.error.c_str());
        return 1;
    }
    bool met = true;
    if (fromFile)
    {
        auto source = history::openSqliteSource(path);
        if (!source.ok())
        {
            std::fprintf(stderr, "%s\n", source.error.c_str());
            return 1;
        }
        std::vector<Asked> slow;
        met = timeReport("the file", **source.value, CpuClocks{}, repeat, slow);
        if (explainSlow)
            explain(**source.value, "EXPLAIN QUERY PLAN ", slow);
    }
    if (fromServer)
        met = reportFromServer(path, repeat, explainSlow) && met;
    return met ? 0 : 1;
}
