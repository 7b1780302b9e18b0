// The yield and capability report over a large history: a generator fills a history file with
// runs of many measurements each (one transaction, prepared statements, rows written directly),
// then the report is made from it as the command line makes it, each query timed.
//
//   vorn_report_bench [--runs N] [--measurements M] [--db FILE] [--keep] [--index]
//     N runs (default 100000) of M measurements (default 60) over 60 days; FILE (default a
//     temporary one) is made anew unless --keep finds it already there; --index adds the
//     indexes on the runs' start and the measurements' ids before the report.
#include "analysis/Yield.h"
#include "history/History.h"
#include "history/SqliteSource.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

// Times every query the report asks.
class TimedSource final : public history::Source
{
public:
    explicit TimedSource(history::Source& inner) : inner_(inner) {}
    vorn::Result<std::vector<history::Row>> query(std::string_view sql,
                                                  const std::vector<history::Value>& p) override
    {
        const auto t0 = Clock::now();
        const std::clock_t cpu0 = std::clock();
        auto r = inner_.query(sql, p);
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const std::string head(sql.substr(0, std::min<std::size_t>(sql.size(), 64)));
        std::printf("  %7.3f s (CPU %6.3f s)  %5zu rows  %s…\n", secondsSince(t0), cpu,
                    r.ok() ? r.value->size() : std::size_t{0}, head.c_str());
        return r;
    }
    std::string describe() const override { return inner_.describe(); }

private:
    history::Source& inner_;
};

} // namespace

int main(int argc, char** argv)
{
    int runs = 100000;
    int measurements = 60;
    std::filesystem::path path = std::filesystem::temp_directory_path() / "vorn-report-bench.db";
    bool keep = false;
    bool index = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--measurements" && i + 1 < argc)
            measurements = std::atoi(argv[++i]);
        else if (a == "--db" && i + 1 < argc)
            path = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--index")
            index = true;
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--measurements M] [--db FILE] [--keep] "
                         "[--index]\n",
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
    if (index)
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.string().c_str(), &db);
        const auto t0 = Clock::now();
        sqlite3_exec(db,
                     "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_ms);"
                     "CREATE INDEX IF NOT EXISTS measurements_by_id ON measurements "
                     "(measurement_id)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::printf("indexes made in %.1f s\n", secondsSince(t0));
    }
    auto source = history::openSqliteSource(path);
    if (!source.ok())
    {
        std::fprintf(stderr, "%s\n", source.error.c_str());
        return 1;
    }
    TimedSource timed(**source.value);
    const auto t0 = Clock::now();
    const std::clock_t cpu0 = std::clock();
    auto report = analysis::buildReport(timed, {}, "bench");
    if (!report.ok())
    {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 1;
    }
    std::ostringstream page;
    analysis::writeHtml(page, *report.value);
    const double seconds = secondsSince(t0);
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    std::printf("report: %lld runs, %lld units, %zu measurements, page %.1f kB in %.2f s, CPU "
                "%.2f s (goal <= %.0f s): %s\n",
                static_cast<long long>(report.value->runs),
                static_cast<long long>(report.value->units), report.value->measurements.size(),
                static_cast<double>(page.str().size()) / 1e3, seconds, cpu, kGoalSeconds,
                seconds <= kGoalSeconds ? "met" : "NOT MET");
    return seconds <= kGoalSeconds ? 0 : 1;
}
