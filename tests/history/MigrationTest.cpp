// History files that versions 1 and 2 of the schema wrote, made here as those releases made them,
// and files of the later versions, are brought to the current version when opened, and keep
// every run.
#include "HistoryTestBed.h"

#include <sqlite3.h>

#include <array>
#include <regex>
#include <set>
#include <sstream>

namespace
{

using historytest::HistoryFolder;

// The schema of version 1, as released.
constexpr const char* kVersion1File = R"sql(
CREATE TABLE runs (
    id           INTEGER PRIMARY KEY,
    serial       TEXT NOT NULL,
    usb_serial   TEXT NOT NULL,
    module_type  TEXT NOT NULL,
    firmware     TEXT NOT NULL,
    fpga         TEXT NOT NULL,
    start_ms     INTEGER NOT NULL,
    start_utc    TEXT NOT NULL,
    start_local  TEXT NOT NULL,
    duration_ms  INTEGER NOT NULL,
    station      TEXT NOT NULL,
    operator     TEXT NOT NULL,
    plan_name    TEXT NOT NULL,
    plan_hash    TEXT NOT NULL,
    tool_version TEXT NOT NULL,
    verdict      TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    cancelled    INTEGER NOT NULL CHECK (cancelled IN (0, 1))
);
CREATE INDEX runs_by_serial ON runs (serial, start_ms);
CREATE TABLE steps (
    run_id      INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position    INTEGER NOT NULL,
    step_id     TEXT NOT NULL,
    kind        TEXT NOT NULL,
    title       TEXT NOT NULL,
    verdict     TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    message     TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE measurements (
    run_id        INTEGER NOT NULL,
    step_position INTEGER NOT NULL,
    position      INTEGER NOT NULL,
    name          TEXT NOT NULL,
    value         REAL,
    low           REAL,
    high          REAL,
    expected      REAL,
    unit          TEXT NOT NULL,
    text          TEXT NOT NULL,
    verdict       TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    PRIMARY KEY (run_id, step_position, position),
    FOREIGN KEY (run_id, step_position) REFERENCES steps (run_id, position) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO runs VALUES (1, '307731', '307731A', 'VORN-7240       ', 'uP 3.06.0198    ',
    'FPGA 2.09.0311  ', 1797400000000, '2026-12-16T06:06:40Z', '2026-12-16T07:06:40+01:00',
    3800, 'zkusebna-1', 'Petr Svoboda', 'Standardní adaptér', 'ab12', '0.9.0', 'FAIL', 0);
INSERT INTO steps VALUES (1, 0, 'ident', 'identification', 'Identifikace modulu', 'PASS', '', 40);
INSERT INTO steps VALUES (1, 1, 'dio', 'digital_loopback', 'Smyčka DOUT → DIN', 'FAIL',
    'DIN neodpovídá DOUT', 390);
INSERT INTO measurements VALUES (1, 1, 0, 'DIN při DOUT = 0x08', 0, 8, 8, 8, '', '0x00', 'FAIL');
INSERT INTO measurements VALUES (1, 1, 1, 'DIN při DOUT = 0x10', 16, 16, 16, 16, '', '0x10', 'PASS');
INSERT INTO runs VALUES (2, '307731', '307731A', 'VORN-7240       ', 'uP 3.06.0198    ',
    'FPGA 2.09.0311  ', 1797400600000, '2026-12-16T06:16:40Z', '2026-12-16T07:16:40+01:00',
    1200, 'zkusebna-1', 'Petr Svoboda', 'Standardní adaptér', 'ab12', '0.9.0', 'ERROR', 1);
INSERT INTO steps VALUES (2, 0, 'ident', 'identification', 'Identifikace modulu', 'ERROR',
    'Device response timeout', 1000);

PRAGMA user_version = 1;
)sql";

TEST_F(HistoryFolder, MigratesVersion1KeepingItsRuns)
{
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, kVersion1File, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    history::Database db = opened();
    EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    EXPECT_TRUE(db.checkIntegrity().ok());

    const auto runs = db.runsBySerial("307731", 0);
    ASSERT_TRUE(runs.ok()) << runs.error;
    ASSERT_EQ(runs.value->size(), 2u);
    const auto& latest = runs.value->at(0).run;
    EXPECT_EQ(runs.value->at(0).id, 2);
    EXPECT_EQ(latest.overall, autotest::Verdict::Error);
    EXPECT_TRUE(latest.cancelled);
    ASSERT_EQ(latest.steps.size(), 1u);
    EXPECT_EQ(latest.steps[0].message, "Device response timeout");

    const auto& first = runs.value->at(1).run;
    EXPECT_EQ(first.operatorName, "Petr Svoboda");
    EXPECT_EQ(first.start,
              std::chrono::system_clock::time_point(std::chrono::milliseconds(1797400000000)));
    EXPECT_EQ(first.module.firmware, "uP 3.06.0198    ");
    EXPECT_EQ(first.module.deviceStatus, ""); // version 1 did not keep it
    ASSERT_EQ(first.steps.size(), 2u);
    ASSERT_EQ(first.steps[1].measurements.size(), 2u);
    EXPECT_EQ(first.steps[1].measurements[0].text, "0x00");
    EXPECT_EQ(first.steps[1].measurements[0].verdict, autotest::Verdict::Fail);
    EXPECT_EQ(first.steps[1].measurements[1].value, 16.0);

    // New runs carry what version 2 adds, beside the old ones; the USB serial finds them all.
    ASSERT_TRUE(db.store(fixtures::vorn7240Run()).ok());
    const auto after = db.runsBySerial("307731A", 0);
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after.value->size(), 3u);
    historytest::expectSameRun(fixtures::vorn7240Run(), after.value->at(0).run);
}

// The schema of version 2, as released: version 1's tables with the identification's columns.
// Module 312345 was tested twice (FAIL, then PASS), 307731 once; the measurements have every
// kind of limit the old rows can show.
constexpr const char* kVersion2File = R"sql(
CREATE TABLE runs (
    id           INTEGER PRIMARY KEY,
    serial       TEXT NOT NULL,
    usb_serial   TEXT NOT NULL,
    module_type  TEXT NOT NULL,
    firmware     TEXT NOT NULL,
    fpga         TEXT NOT NULL,
    start_ms     INTEGER NOT NULL,
    start_utc    TEXT NOT NULL,
    start_local  TEXT NOT NULL,
    duration_ms  INTEGER NOT NULL,
    station      TEXT NOT NULL,
    operator     TEXT NOT NULL,
    plan_name    TEXT NOT NULL,
    plan_hash    TEXT NOT NULL,
    tool_version TEXT NOT NULL,
    verdict      TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    cancelled    INTEGER NOT NULL CHECK (cancelled IN (0, 1))
, implementation  TEXT NOT NULL DEFAULT '', fpga_status     TEXT NOT NULL DEFAULT '',
  io_board_1      TEXT NOT NULL DEFAULT '', io_board_2      TEXT NOT NULL DEFAULT '',
  device_status   TEXT NOT NULL DEFAULT '', usb_description TEXT NOT NULL DEFAULT '');
CREATE INDEX runs_by_serial ON runs (serial, start_ms);
CREATE TABLE steps (
    run_id      INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position    INTEGER NOT NULL,
    step_id     TEXT NOT NULL,
    kind        TEXT NOT NULL,
    title       TEXT NOT NULL,
    verdict     TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    message     TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE measurements (
    run_id        INTEGER NOT NULL,
    step_position INTEGER NOT NULL,
    position      INTEGER NOT NULL,
    name          TEXT NOT NULL,
    value         REAL,
    low           REAL,
    high          REAL,
    expected      REAL,
    unit          TEXT NOT NULL,
    text          TEXT NOT NULL,
    verdict       TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR')),
    PRIMARY KEY (run_id, step_position, position),
    FOREIGN KEY (run_id, step_position) REFERENCES steps (run_id, position) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX runs_by_usb_serial ON runs (usb_serial, start_ms);

INSERT INTO runs VALUES (7, '312345', '312345A', 'VORN-7241       ', 'uP 3.08.0217    ',
    'FPGA 2.11.0405  ', 1797480000000, '2026-12-17T04:00:00Z', '2026-12-17T05:00:00+01:00',
    4100, 'zkusebna-2', 'Eva Malá', 'Standardní adaptér', 'cd34', '1.0.0', 'FAIL', 0,
    '00525139-00007241', 'Aktivní', 'KVA 120734', '???', '44301F', 'VORN-7241 A');
INSERT INTO steps VALUES (7, 0, 'aout0_ain2', 'analog_loopback', 'Smyčka AOUT0 → AIN2', 'FAIL',
    '', 1200);
INSERT INTO measurements VALUES (7, 0, 0, 'AIN2 při AOUT0 = +5.000 V', 4.8, 4.95, 5.05, 5.0, 'V',
    '', 'FAIL');
INSERT INTO measurements VALUES (7, 0, 1, 'Šum AIN2', 0.001, NULL, 0.002, NULL, 'V', '', 'PASS');
INSERT INTO steps VALUES (7, 1, 'dio', 'digital_loopback', 'Smyčka DOUT → DIN', 'PASS', '', 380);
INSERT INTO measurements VALUES (7, 1, 0, 'DIN při DOUT = 0x01', 1, 1, 1, 1, '', '0x01', 'PASS');
INSERT INTO measurements VALUES (7, 1, 1, 'Napětí I/O', 5.1, 4.5, NULL, NULL, 'V', '', 'PASS');
INSERT INTO steps VALUES (7, 2, 'xdin', 'xdin', 'Vstup XDIN0', 'PASS', '', 12);
INSERT INTO measurements VALUES (7, 2, 0, 'XDIN0', 1, NULL, NULL, NULL, '', '1', 'PASS');
INSERT INTO runs VALUES (9, '312345', '312345A', 'VORN-7241       ', 'uP 3.08.0217    ',
    'FPGA 2.11.0405  ', 1797483600000, '2026-12-17T05:00:00Z', '2026-12-17T06:00:00+01:00',
    3900, 'zkusebna-2', 'Eva Malá', 'Standardní adaptér', 'cd34', '1.0.0', 'PASS', 0,
    '00525139-00007241', 'Aktivní', 'KVA 120734', '???', '44301F', 'VORN-7241 A');
INSERT INTO runs VALUES (8, '307731', '307731A', 'VORN-7240       ', 'uP 3.06.0198    ',
    'FPGA 2.09.0311  ', 1797481800000, '2026-12-17T04:30:00Z', '2026-12-17T05:30:00+01:00',
    900, 'zkusebna-2', 'Eva Malá', 'Standardní adaptér', 'cd34', '1.0.0', 'ERROR', 0,
    '', '', '', '', '', '');
INSERT INTO steps VALUES (8, 0, 'ident', 'identification', 'Identifikace modulu', 'ERROR',
    'Device response timeout', 900);

PRAGMA user_version = 2;
)sql";

TEST_F(HistoryFolder, MigratesVersion2KeepingItsRuns)
{
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, kVersion2File, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    history::Database db = opened();
    EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    EXPECT_TRUE(db.checkIntegrity().ok());

    const auto runs = db.runsBySerial("312345", 0);
    ASSERT_TRUE(runs.ok()) << runs.error;
    ASSERT_EQ(runs.value->size(), 2u);
    const auto& pass = runs.value->at(0);
    const auto& fail = runs.value->at(1);
    EXPECT_EQ(pass.id, 9);
    EXPECT_EQ(fail.id, 7);
    EXPECT_EQ(fail.run.overall, autotest::Verdict::Fail);
    EXPECT_EQ(fail.run.operatorName, "Eva Malá");
    EXPECT_EQ(fail.run.module.deviceStatus, "44301F");
    EXPECT_EQ(fail.run.module.usbDescription, "VORN-7241 A");

    // Old runs get an identity of their own, their attempt from their order (the rows' numbers
    // are not it), and their safe state reads as not recorded.
    const auto other = db.runsBySerial("307731", 0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.value->size(), 1u);
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (const auto* r : {&fail, &pass, &other.value->front()})
    {
        EXPECT_TRUE(std::regex_match(r->run.runId, uuid)) << r->run.runId;
        ids.insert(r->run.runId);
        EXPECT_TRUE(r->run.safeState);
        EXPECT_EQ(r->run.safeStateFailure, "");
        EXPECT_EQ(r->run.fixture, "");
        EXPECT_EQ(r->run.planText, "");
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(fail.run.attempt, 1);
    EXPECT_EQ(pass.run.attempt, 2);
    EXPECT_EQ(other.value->front().run.attempt, 1);

    // The kind of each old limit is read from the bounds it has; the ids stay empty.
    ASSERT_EQ(fail.run.steps.size(), 3u);
    using autotest::LimitKind;
    const std::vector<std::pair<std::size_t, std::size_t>> at = {
        {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
    const std::vector<LimitKind> kinds = {LimitKind::Range, LimitKind::AtMost, LimitKind::Equal,
                                          LimitKind::AtLeast, LimitKind::None};
    for (std::size_t i = 0; i < at.size(); ++i)
    {
        const auto& m = fail.run.steps[at[i].first].measurements.at(at[i].second);
        EXPECT_EQ(m.limit, kinds[i]) << m.name;
        EXPECT_EQ(m.id, "");
        EXPECT_TRUE(m.raw.empty());
    }
    EXPECT_EQ(fail.run.steps[0].measurements[0].value, 4.8);
    EXPECT_EQ(fail.run.steps[1].measurements[0].text, "0x01");

    // The export shows the safe state of an old run as unknown (empty), not as reached.
    std::ostringstream csv;
    ASSERT_TRUE(db.exportCsv(csv, "307731").ok());
    EXPECT_NE(csv.str().find("," + other.value->front().run.runId + ",,,1,,,,,,"),
              std::string::npos)
        << csv.str();

    // The new verdicts are admitted, the attempt goes on from the old runs, and a run's steps
    // and measurements still go with it.
    autotest::RunResult next = fixtures::notJudgedRun();
    next.module.serial = "312345";
    ASSERT_EQ(db.attemptOf("312345").value, 3);
    ASSERT_TRUE(db.store(next).ok());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA foreign_keys = ON; DELETE FROM runs WHERE id = 7", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT (SELECT count(*) FROM steps WHERE run_id = 7) + "
                                 "(SELECT count(*) FROM measurements WHERE run_id = 7)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    sqlite3_close(raw);
    EXPECT_TRUE(db.checkIntegrity().ok());
}

// The answer of one query with one integer or text column, as text.
std::string single(const std::filesystem::path& file, const char* sql)
{
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(raw, sql, -1, &s, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(s) == SQLITE_ROW)
        {
            const auto* text = sqlite3_column_text(s, sqlite3_column_count(s) - 1);
            out += (out.empty() ? "" : "|") +
                   std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return out;
}

// Versions 3 and 4, made by taking the current schema back, come up to date with their runs.
TEST_F(HistoryFolder, MigratesVersions3And4WithEveryRunWaitingToBeSent)
{
    struct Older
    {
        int version;
        const char* takeBack; // the current schema back to that version
    };
    const std::array<Older, 2> older{{
        // Version 3 lacks what version 4 adds, and so the index version 5 drops.
        {3, "DROP TABLE sent; DROP INDEX runs_by_start; PRAGMA user_version = 3"},
        {4, "CREATE INDEX measurements_by_id ON measurements (measurement_id); "
            "PRAGMA user_version = 4"},
    }};
    const autotest::RunResult first = fixtures::healthyRun();
    const autotest::RunResult second =
        historytest::at(fixtures::failRun(), std::chrono::minutes(5));
    const std::filesystem::path fresh = folder.path() / "fresh.db";
    ASSERT_TRUE(history::Database::open(fresh).ok());
    const char* const indexes = "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                                "WHERE type = 'index' ORDER BY name)";
    for (const Older& o : older)
    {
        SCOPED_TRACE("version " + std::to_string(o.version));
        const std::filesystem::path file = folder.path() / (std::to_string(o.version) + ".db");
        {
            auto made = history::Database::open(file);
            ASSERT_TRUE(made.ok()) << made.error;
            ASSERT_TRUE(made.value->store(first).ok());
            ASSERT_TRUE(made.value->store(second).ok());
        }
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, o.takeBack, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        ASSERT_EQ(single(file, "PRAGMA user_version"), std::to_string(o.version));
        auto migrated = history::Database::open(file);
        ASSERT_TRUE(migrated.ok()) << migrated.error;
        history::Database& db = *migrated.value;
        EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
        EXPECT_TRUE(db.checkIntegrity().ok());
        EXPECT_EQ(*db.countUnsent("line").value, 2);
        EXPECT_EQ(*db.countUnsent("").value, 2);
        const auto waiting = db.unsentRuns("line", 0);
        ASSERT_TRUE(waiting.ok()) << waiting.error;
        ASSERT_EQ(waiting.value->size(), 2u);
        historytest::expectSameRun(first, waiting.value->at(0).run); // the oldest first
        historytest::expectSameRun(second, waiting.value->at(1).run);

        // The indexes of a file made now; a period's runs are found by their start, and the
        // report's grouping by measurement reads the table instead of searching it per value.
        EXPECT_EQ(single(file, indexes), single(fresh, indexes));
        EXPECT_NE(single(file, "EXPLAIN QUERY PLAN SELECT count(*) FROM runs WHERE start_ms >= 5")
                      .find("runs_by_start"),
                  std::string::npos);
        EXPECT_EQ(single(file, "EXPLAIN QUERY PLAN SELECT measurement_id, count(*) FROM "
                               "measurements GROUP BY measurement_id")
                      .find("INDEX"),
                  std::string::npos);
    }
}

TEST_F(HistoryFolder, SentRunsAreKeptPerServer)
{
    const autotest::RunResult first = fixtures::healthyRun();
    const autotest::RunResult second =
        historytest::at(fixtures::failRun(), std::chrono::minutes(5));
    history::Database db = opened();
    ASSERT_TRUE(db.store(first).ok());
    ASSERT_TRUE(db.store(second).ok());

    ASSERT_TRUE(db.markSent(second.runId, "line", 1000).ok());
    EXPECT_TRUE(db.markSent(second.runId, "line", 2000).ok()); // a repeat keeps the first time
    EXPECT_EQ(single(file(), "SELECT sent_ms FROM sent"), "1000");
    EXPECT_EQ(*db.countUnsent("line").value, 1);
    EXPECT_EQ(*db.countUnsent("lab").value, 2);
    EXPECT_EQ(*db.countUnsent("").value, 1);
    const auto rest = db.unsentRuns("line", 5);
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest.value->size(), 1u);
    EXPECT_EQ(rest.value->front().run.runId, first.runId);
    EXPECT_EQ(db.unsentRuns("lab", 1).value->size(), 1u);

    const history::Status foreign = db.markSent("00000000-0000-4000-8000-000000000000", "line", 1);
    EXPECT_FALSE(foreign.ok());
    EXPECT_EQ(*db.countUnsent("line").value, 1);
}

} // namespace
