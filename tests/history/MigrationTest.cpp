// A history file that version 1 of the schema wrote, made here as that release made it, is
// brought to the current version when opened, and keeps every run.
#include "HistoryTestBed.h"

#include <sqlite3.h>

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
    EXPECT_EQ(db.schemaVersion(), 2);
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

} // namespace
