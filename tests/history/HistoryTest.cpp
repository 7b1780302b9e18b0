#include "HistoryTestBed.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <latch>
#include <limits>
#include <regex>
#include <thread>

namespace
{

using historytest::at;
using historytest::expectSameRun;
using historytest::HistoryFolder;
using namespace std::chrono_literals;

TEST_F(HistoryFolder, StoresAndReadsBackLatestFirst)
{
    history::Database db = opened();
    EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    // Stored out of time order, so "latest first" is the start time's order, not the rows'.
    const std::vector<autotest::RunResult> runs = {
        at(fixtures::failRun(), 10min), fixtures::healthyRun(), at(fixtures::errorRun(), 30min),
        at(fixtures::cancelledRun(), 20min), at(fixtures::vorn7240Run(), 5min)};
    for (const auto& run : runs)
    {
        const auto id = db.store(run);
        ASSERT_TRUE(id.ok()) << id.error;
    }

    const auto all = db.runsBySerial("312345", 0);
    ASSERT_TRUE(all.ok()) << all.error;
    ASSERT_EQ(all.value->size(), 4u);
    const std::vector<std::size_t> newestFirst = {2, 3, 0, 1};
    for (std::size_t i = 0; i < newestFirst.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectSameRun(runs[newestFirst[i]], (*all.value)[i].run);
        EXPECT_EQ((*all.value)[i].run.module.serial, "312345"); // the padding is not kept
    }

    const auto latestTwo = db.runsBySerial("312345", 2);
    ASSERT_TRUE(latestTwo.ok());
    ASSERT_EQ(latestTwo.value->size(), 2u);
    EXPECT_EQ((*latestTwo.value)[0].id, (*all.value)[0].id);
    EXPECT_EQ((*latestTwo.value)[1].id, (*all.value)[1].id);

    const auto byUsb = db.runsBySerial("312345A", 1); // the USB serial finds the module too
    ASSERT_TRUE(byUsb.ok());
    ASSERT_EQ(byUsb.value->size(), 1u);
    EXPECT_EQ(byUsb.value->front().id, (*all.value)[0].id);

    const auto other = db.runsBySerial("307731", 0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.value->size(), 1u);
    expectSameRun(runs[4], other.value->front().run);

    const auto none = db.runsBySerial("999999", 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value->empty());
}

// The history survives the program: a second open reads what the first stored.
TEST_F(HistoryFolder, KeepsRunsAcrossOpens)
{
    {
        history::Database db = opened();
        ASSERT_TRUE(db.store(fixtures::failRun()).ok());
    }
    history::Database again = opened();
    const auto runs = again.runsBySerial("312345", 0);
    ASSERT_TRUE(runs.ok());
    ASSERT_EQ(runs.value->size(), 1u);
    expectSameRun(fixtures::failRun(), runs.value->front().run);
    EXPECT_TRUE(again.checkIntegrity().ok());
}

// Texts are bound, never pasted into SQL, and kept byte for byte: quotes, SQL, NULs, bytes that
// are no UTF-8.
TEST_F(HistoryFolder, KeepsHostileTextsExactly)
{
    history::Database db = opened();
    const std::vector<std::string> texts = {
        "312'); DROP TABLE runs; --",
        "\" OR 1=1 --",
        std::string("31\0"
                    "2",
                    4),
        "\xff\xfe\xc0\xaf",
        "=cmd|' /C calc'!A0",
        "%_*?[]",
    };
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        const std::string& text = texts[i];
        // Runs of their own, each with a plan of its own (a plan's text is kept once per hash).
        autotest::RunResult run = fixtures::runWithText(text);
        run.runId = history::newRunId();
        run.planHash.back() = static_cast<char>('a' + i);
        ASSERT_TRUE(db.store(run).ok());
        const auto read = db.runsBySerial(run.module.usbSerial, 0);
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(read.value->size(), 1u) << "a LIKE or an injected OR would find more";
        expectSameRun(run, read.value->front().run);
    }
    EXPECT_TRUE(db.checkIntegrity().ok());
    const auto healthy = db.store(fixtures::healthyRun());
    EXPECT_TRUE(healthy.ok()) << "the tables are still there";
}

struct RecordCase
{
    const char* name;
    autotest::RunResult (*make)();
};

// Everything the complete record holds comes back: the verdicts INFO and NOT_JUDGED, raw
// samples, a safe state that failed with its text, the link's failure, the run's identity,
// adapter, lot, attempt and plan text, every measurement's id and kind of limit.
TEST_F(HistoryFolder, KeepsTheWholeRecord)
{
    const RecordCase cases[] = {
        {"pass with INFO", fixtures::healthyRun},
        {"not judged", fixtures::notJudgedRun},
        {"raw samples", fixtures::rawRun},
        {"safe state failed", fixtures::safeStateFailedRun},
        {"error", fixtures::errorRun},
    };
    history::Database db = opened();
    for (const RecordCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        autotest::RunResult run = c.make();
        run.module.usbSerial = std::string("K-") + c.name; // found alone
        ASSERT_TRUE(db.store(run).ok());
        const auto read = db.runsBySerial(run.module.usbSerial, 0);
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(read.value->size(), 1u);
        expectSameRun(run, read.value->front().run);
    }
    // A sample that is not a number is kept as "no number", not as a made-up one.
    autotest::RunResult nan = at(fixtures::rawRun(), 1min);
    nan.steps[2].measurements[0].raw = {0.5, std::numeric_limits<double>::quiet_NaN()};
    ASSERT_TRUE(db.store(nan).ok());
    const auto read = db.runsBySerial("312345", 1);
    ASSERT_TRUE(read.ok());
    const auto& raw = read.value->front().run.steps[2].measurements[0].raw;
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0], 0.5);
    EXPECT_TRUE(std::isnan(raw[1]));
    EXPECT_TRUE(db.checkIntegrity().ok());
}

// A run is stored once: its identity again is refused with a text, and the history stays as it
// was. A record without an identity gets one.
TEST_F(HistoryFolder, RunIdentityIsUnique)
{
    history::Database db = opened();
    ASSERT_TRUE(db.store(fixtures::healthyRun()).ok());
    const auto again = db.store(fixtures::healthyRun());
    EXPECT_FALSE(again.ok());
    EXPECT_NE(again.error.find("3f0c9a52-7d1e-4b6a-9c2d-5e8f1a7b3c40 už v ní je"),
              std::string::npos)
        << again.error;

    autotest::RunResult anonymous = at(fixtures::failRun(), 1min);
    anonymous.runId.clear();
    ASSERT_TRUE(db.store(anonymous).ok());
    ASSERT_TRUE(db.store(anonymous).ok()) << "each store is another run";
    const auto runs = db.runsBySerial("312345", 0);
    ASSERT_TRUE(runs.ok());
    ASSERT_EQ(runs.value->size(), 3u);
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(runs.value->at(0).run.runId, uuid)) << runs.value->at(0).run.runId;
    EXPECT_NE(runs.value->at(0).run.runId, runs.value->at(1).run.runId);
}

// The attempt of the next run: 1 for a module never tested, then one more for each stored run,
// whichever of its serial numbers is asked.
TEST_F(HistoryFolder, AttemptCountsTheModulesRuns)
{
    history::Database db = opened();
    const auto attempt = [&](std::string_view serial)
    {
        const auto a = db.attemptOf(serial);
        EXPECT_TRUE(a.ok()) << a.error;
        return a.value.value_or(-1);
    };
    EXPECT_EQ(attempt("312345"), 1);
    ASSERT_TRUE(db.store(fixtures::failRun()).ok());
    ASSERT_TRUE(db.store(at(fixtures::healthyRun(), 5min)).ok());
    ASSERT_TRUE(db.store(fixtures::vorn7240Run()).ok()); // another module
    EXPECT_EQ(attempt("312345"), 3);
    EXPECT_EQ(attempt("312345A"), 3);
    EXPECT_EQ(attempt("307731"), 2);
    EXPECT_EQ(attempt("3123"), 1) << "no partial match";
    EXPECT_FALSE(history::Database{}.attemptOf("312345").ok());
}

// The plan's text is kept once per plan, however many runs used it.
TEST_F(HistoryFolder, PlanTextIsKeptOncePerPlan)
{
    history::Database db = opened();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(db.store(at(fixtures::healthyRun(), std::chrono::minutes(i))).ok());
    }
    EXPECT_TRUE(db.checkIntegrity().ok());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*), min(text) FROM plans", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
              fixtures::healthyRun().planText);
    sqlite3_finalize(s);
    sqlite3_close(raw);
}

struct OpenFailure
{
    const char* name;
    std::function<std::filesystem::path(const testfs::TempFolder&)> make;
    const char* text; // a part of the expected error text
};

std::filesystem::path withContent(const std::filesystem::path& p, const std::string& content)
{
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::filesystem::path rawDatabase(const std::filesystem::path& p, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
}

// Whatever stands at the path, opening fails with a text and changes nothing there.
TEST(HistoryOpen, FailsWithATextAndLeavesTheFileAlone)
{
    const std::vector<OpenFailure> cases = {
        {"garbage",
         [](const auto& f) { return withContent(f.path() / "h.db", std::string(8192, 'x')); },
         "soubor není databáze historie nebo je poškozen"},
        {"text file",
         [](const auto& f)
         { return withContent(f.path() / "h.db", "run_id,serial\r\n1,312345\r\n"); },
         "soubor není databáze historie nebo je poškozen"},
        {"newer schema",
         [](const auto& f)
         {
             const std::string newer = "CREATE TABLE runs (x); PRAGMA user_version = " +
                                       std::to_string(history::kSchemaVersion + 1) + ";";
             return rawDatabase(f.path() / "h.db", newer.c_str());
         },
         "novější verze programu"},
        {"another program's database",
         [](const auto& f)
         { return rawDatabase(f.path() / "h.db", "CREATE TABLE contacts (name TEXT);"); },
         "jiného programu"},
        {"a folder",
         [](const auto& f)
         {
             std::filesystem::create_directory(f.path() / "h.db");
             return f.path() / "h.db";
         },
         "Historii nelze otevřít"},
        {"folder blocked by a file",
         [](const auto& f) { return withContent(f.path() / "file", "x") / "sub" / "h.db"; },
         "adresář nelze vytvořit"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testfs::TempFolder folder;
        const std::filesystem::path path = c.make(folder);
        const auto before = folder.everything();
        const std::string content =
            std::filesystem::is_regular_file(path) ? testfs::contentOf(path) : "";

        const auto db = history::Database::open(path);
        EXPECT_FALSE(db.ok());
        EXPECT_NE(db.error.find(c.text), std::string::npos) << db.error;
        if (std::filesystem::is_regular_file(path))
        {
            EXPECT_EQ(testfs::contentOf(path), content);
        }
        EXPECT_EQ(folder.everything(), before);
    }
}

// A run in a corrupted file is reported, not crashed on.
TEST_F(HistoryFolder, CorruptPagesAreReported)
{
    {
        history::Database db = opened();
        for (int i = 0; i < 20; ++i)
        {
            ASSERT_TRUE(db.store(at(fixtures::failRun(), std::chrono::minutes(i))).ok());
        }
    }
    // Noise over three pages past the first (the header and the table of tables stay whole).
    ASSERT_GT(std::filesystem::file_size(file()), 6u * 4096u);
    {
        std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff{4096} * 2);
        const std::string noise(std::size_t{4096} * 3, '\x5a');
        f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    auto db = history::Database::open(file());
    ASSERT_TRUE(db.ok()) << db.error;
    const history::Status check = db.value->checkIntegrity();
    EXPECT_FALSE(check.ok());
    EXPECT_NE(check.error.find("poškozen"), std::string::npos) << check.error;
    // Which rows the noise hit decides whether the query still gets through; if not, it says so.
    const auto runs = db.value->runsBySerial("312345", 0);
    if (!runs.ok())
    {
        EXPECT_NE(runs.error.find("poškozen"), std::string::npos) << runs.error;
    }
}

// Another program holds the write lock: a store waits its time-out, then says so; reading goes
// on meanwhile (WAL), and once the lock is gone the store succeeds.
TEST_F(HistoryFolder, LockedFileIsReported)
{
    history::Database db = opened({.busyTimeout = 50ms});
    ASSERT_TRUE(db.store(fixtures::healthyRun()).ok());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto blocked = db.store(fixtures::failRun());
    EXPECT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error.find("zamčena jiným programem"), std::string::npos) << blocked.error;
    const auto read = db.runsBySerial("312345", 0);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value->size(), 1u);
    // Opening a file that is up to date only reads it.
    EXPECT_TRUE(history::Database::open(file(), {.busyTimeout = 50ms}).ok());

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(db.store(fixtures::failRun()).ok());
}

// Eight stations' worth of writers, each with its own connection, storing at the same moment (as
// the test processes of a parallel run do): each waits its turn within the busy time-out, and
// every run is there afterwards, whole.
TEST_F(HistoryFolder, EightWritersAtOnceLoseNothing)
{
    opened(); // the schema made once, as the parallel run does before its writers start
    constexpr int kWriters = 8;
    std::vector<autotest::RunResult> runs;
    runs.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i)
        runs.push_back(at(fixtures::healthyRun(), std::chrono::minutes(i + 1)));
    std::latch start(kWriters);
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back(
            [&, i]
            {
                auto db = history::Database::open(file());
                if (!db.ok())
                {
                    errors[static_cast<std::size_t>(i)] = db.error;
                    return;
                }
                start.arrive_and_wait();
                errors[static_cast<std::size_t>(i)] =
                    db.value->store(runs[static_cast<std::size_t>(i)]).error;
            });
    for (std::thread& t : writers)
        t.join();
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(errors[static_cast<std::size_t>(i)], "") << "writer " << i;

    history::Database db = opened();
    const auto stored = db.runsBySerial("312345", 0);
    ASSERT_TRUE(stored.ok()) << stored.error;
    ASSERT_EQ(stored.value->size(), runs.size());
    for (const autotest::RunResult& r : runs)
    {
        const auto found = std::ranges::find(
            *stored.value, r.runId, [](const history::StoredRun& s) { return s.run.runId; });
        ASSERT_NE(found, stored.value->end()) << r.runId;
        expectSameRun(r, found->run);
    }
    EXPECT_TRUE(db.checkIntegrity().ok());
}

TEST(HistoryClosed, EveryCallSaysItIsNotOpen)
{
    history::Database db;
    EXPECT_FALSE(db.store(fixtures::healthyRun()).ok());
    EXPECT_FALSE(db.runsBySerial("312345", 0).ok());
    std::ostringstream out;
    EXPECT_FALSE(db.exportCsv(out).ok());
    EXPECT_FALSE(db.checkIntegrity().ok());
    EXPECT_EQ(db.schemaVersion(), 0);
}

struct PathCase
{
    const char* xdg;
    const char* home;
    const char* expected; // nullptr: no path, an error
};

TEST(HistoryPath, FollowsTheUsersDataFolder)
{
    const std::vector<PathCase> cases = {
        {"/data/xdg", "/home/jana", "/data/xdg/vorn7240/history.db"},
        {nullptr, "/home/jana", "/home/jana/.local/share/vorn7240/history.db"},
        {"", "/home/jana", "/home/jana/.local/share/vorn7240/history.db"},
        {"relative/xdg", "/home/jana", "/home/jana/.local/share/vorn7240/history.db"},
        {nullptr, nullptr, nullptr},
        {nullptr, "not/absolute", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto path = history::defaultPath(
            [&](const char* name) -> const char*
            {
                const std::string_view n(name);
                return n == "XDG_DATA_HOME" ? c.xdg : n == "HOME" ? c.home : nullptr;
            });
        if (c.expected == nullptr)
        {
            EXPECT_FALSE(path.ok());
            EXPECT_FALSE(path.error.empty());
        }
        else
        {
            ASSERT_TRUE(path.ok()) << path.error;
            EXPECT_EQ(*path.value, std::filesystem::path(c.expected));
        }
    }
}

} // namespace
