// Opening the history file and bringing its schema up to date.
#include "history/History.h"
#include "history/Sqlite.h"

#include <array>
#include <utility>

namespace history
{

namespace
{

// The schema's versions, each the step from the one before it. A step, once released, is never
// edited: files made by that release have exactly it, and the next step starts from there.
//
// Version 1: the runs with the module's type, serial numbers and firmware, their steps and
// measurements.
constexpr const char* kVersion1 = R"sql(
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
)sql";

// Version 2: the module's whole identification, so that a run's protocol can be made again from
// the history, and the search by the USB serial number gets its index. Runs stored by version 1
// keep empty texts there.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE runs ADD COLUMN implementation  TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN fpga_status     TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN io_board_1      TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN io_board_2      TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN device_status   TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN usb_description TEXT NOT NULL DEFAULT '';
CREATE INDEX runs_by_usb_serial ON runs (usb_serial, start_ms);
)sql";

// Version 3: the complete test record. Every run gets a global identity (a random UUID; runs
// stored before get one generated here), the adapter, the lot, the attempt of its serial number
// (for older runs counted from their order), the D2XX library's version, the link's failure and
// the safe state's outcome (NULL: not recorded before this version); the plans' full texts go
// into a table of their own, keyed by their hash. Measurements get their stable id (empty for
// older ones), the kind of their limit (for older ones read from the limits they have) and their
// raw samples (a JSON array, NULL when not kept). The verdicts INFO and NOT_JUDGED are admitted:
// a CHECK cannot be altered in place, so the three tables are built anew and their rows copied,
// the new ones referring to the new ones before the old ones go and the new ones take their names.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE plans (
    hash TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    text TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE runs_v3 (
    id                 INTEGER PRIMARY KEY,
    run_uuid           TEXT NOT NULL UNIQUE,
    serial             TEXT NOT NULL,
    usb_serial         TEXT NOT NULL,
    module_type        TEXT NOT NULL,
    firmware           TEXT NOT NULL,
    fpga               TEXT NOT NULL,
    start_ms           INTEGER NOT NULL,
    start_utc          TEXT NOT NULL,
    start_local        TEXT NOT NULL,
    duration_ms        INTEGER NOT NULL,
    station            TEXT NOT NULL,
    operator           TEXT NOT NULL,
    plan_name          TEXT NOT NULL,
    plan_hash          TEXT NOT NULL,
    tool_version       TEXT NOT NULL,
    verdict            TEXT NOT NULL
                       CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'NOT_JUDGED')),
    cancelled          INTEGER NOT NULL CHECK (cancelled IN (0, 1)),
    implementation     TEXT NOT NULL DEFAULT '',
    fpga_status        TEXT NOT NULL DEFAULT '',
    io_board_1         TEXT NOT NULL DEFAULT '',
    io_board_2         TEXT NOT NULL DEFAULT '',
    device_status      TEXT NOT NULL DEFAULT '',
    usb_description    TEXT NOT NULL DEFAULT '',
    fixture            TEXT NOT NULL DEFAULT '',
    lot                TEXT NOT NULL DEFAULT '',
    attempt            INTEGER NOT NULL DEFAULT 1 CHECK (attempt >= 1),
    d2xx_version       TEXT NOT NULL DEFAULT '',
    link_failure       TEXT NOT NULL DEFAULT '',
    safe_state         INTEGER CHECK (safe_state IN (0, 1)),
    safe_state_failure TEXT NOT NULL DEFAULT ''
);
INSERT INTO runs_v3 (id, run_uuid, serial, usb_serial, module_type, firmware, fpga, start_ms,
                     start_utc, start_local, duration_ms, station, operator, plan_name, plan_hash,
                     tool_version, verdict, cancelled, implementation, fpga_status, io_board_1,
                     io_board_2, device_status, usb_description, attempt)
SELECT r.id,
       lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' ||
           substr(lower(hex(randomblob(2))), 2) || '-' ||
           substr('89ab', 1 + (abs(random()) % 4), 1) || substr(lower(hex(randomblob(2))), 2) ||
           '-' || lower(hex(randomblob(6))),
       r.serial, r.usb_serial, r.module_type, r.firmware, r.fpga, r.start_ms, r.start_utc,
       r.start_local, r.duration_ms, r.station, r.operator, r.plan_name, r.plan_hash,
       r.tool_version, r.verdict, r.cancelled, r.implementation, r.fpga_status, r.io_board_1,
       r.io_board_2, r.device_status, r.usb_description,
       (SELECT count(*) FROM runs AS o
        WHERE o.serial = r.serial
          AND (o.start_ms < r.start_ms OR (o.start_ms = r.start_ms AND o.id <= r.id)))
FROM runs AS r;
CREATE TABLE steps_v3 (
    run_id      INTEGER NOT NULL REFERENCES runs_v3 (id) ON DELETE CASCADE,
    position    INTEGER NOT NULL,
    step_id     TEXT NOT NULL,
    kind        TEXT NOT NULL,
    title       TEXT NOT NULL,
    verdict     TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'INFO')),
    message     TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
INSERT INTO steps_v3 SELECT run_id, position, step_id, kind, title, verdict, message, duration_ms
FROM steps;
CREATE TABLE measurements_v3 (
    run_id         INTEGER NOT NULL,
    step_position  INTEGER NOT NULL,
    position       INTEGER NOT NULL,
    measurement_id TEXT NOT NULL DEFAULT '',
    name           TEXT NOT NULL,
    limit_kind     TEXT NOT NULL
                   CHECK (limit_kind IN ('range', 'at_least', 'at_most', 'equal', 'none')),
    value          REAL,
    low            REAL,
    high           REAL,
    expected       REAL,
    unit           TEXT NOT NULL,
    text           TEXT NOT NULL,
    verdict        TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'INFO')),
    raw            TEXT,
    PRIMARY KEY (run_id, step_position, position),
    FOREIGN KEY (run_id, step_position) REFERENCES steps_v3 (run_id, position) ON DELETE CASCADE
) WITHOUT ROWID;
INSERT INTO measurements_v3 (run_id, step_position, position, name, limit_kind, value, low, high,
                             expected, unit, text, verdict)
SELECT run_id, step_position, position, name,
       CASE WHEN low IS NOT NULL AND high IS NOT NULL AND low = high THEN 'equal'
            WHEN low IS NOT NULL AND high IS NOT NULL THEN 'range'
            WHEN low IS NOT NULL THEN 'at_least'
            WHEN high IS NOT NULL THEN 'at_most'
            ELSE 'none' END,
       value, low, high, expected, unit, text, verdict
FROM measurements;
DROP TABLE measurements;
DROP TABLE steps;
DROP TABLE runs;
ALTER TABLE runs_v3 RENAME TO runs;
ALTER TABLE steps_v3 RENAME TO steps;
ALTER TABLE measurements_v3 RENAME TO measurements;
CREATE INDEX runs_by_serial ON runs (serial, start_ms);
CREATE INDEX runs_by_usb_serial ON runs (usb_serial, start_ms);
)sql";

// Version 4: what was pushed to which server. A file may be pushed to more than one server (a
// line's and a laboratory's), so a run is sent per target, keyed by the server's identity; a run
// with no row for a target is waiting to be sent there. The runs by their start (the reports ask
// for a period) and the measurements by their stable id (statistics across runs) get an index.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE sent (
    run_uuid TEXT NOT NULL REFERENCES runs (run_uuid) ON DELETE CASCADE,
    target   TEXT NOT NULL,
    sent_ms  INTEGER NOT NULL,
    PRIMARY KEY (run_uuid, target)
) WITHOUT ROWID;
CREATE INDEX runs_by_start ON runs (start_ms);
CREATE INDEX measurements_by_id ON measurements (measurement_id);
)sql";

// Version 5: no index by measurement id. SQLite walked it to group the report's values by
// measurement without a sort, a search of the table for each value (over 100,000 runs 50 s,
// where reading the table and sorting takes 4 s); a period's values are found through its runs.
constexpr const char* kVersion5 = R"sql(
DROP INDEX measurements_by_id;
)sql";

constexpr std::array<const char*, kSchemaVersion> kMigrations{kVersion1, kVersion2, kVersion3,
                                                              kVersion4, kVersion5};

int readVersion(sqlite3* db, int& version)
{
    sql::Statement s(db, "PRAGMA user_version");
    const int code = s.step();
    if (code == SQLITE_ROW)
    {
        version = static_cast<int>(s.integer(0));
        return SQLITE_OK;
    }
    return code;
}

std::string pathText(const std::filesystem::path& p)
{
    return reinterpret_cast<const char*>(p.u8string().c_str());
}

// Brings the file from its version to kSchemaVersion, one version per transaction. An up-to-date
// file is only read, so opening it does not wait for another program's write; the version is
// read again under the write lock, as another program may have migrated it meanwhile.
std::string migrate(sqlite3* db)
{
    for (;;)
    {
        int version = 0;
        if (const int code = readVersion(db, version); code != SQLITE_OK)
        {
            return sql::failureText(db, code);
        }
        if (version >= kSchemaVersion)
        {
            return {};
        }
        sql::Transaction t(db, sql::Transaction::Kind::Write);
        if (t.beginCode() != SQLITE_OK)
        {
            return sql::failureText(db, t.beginCode());
        }
        if (const int code = readVersion(db, version); code != SQLITE_OK)
        {
            return sql::failureText(db, code);
        }
        if (version >= kSchemaVersion)
        {
            return {};
        }
        if (version < 0)
        {
            return "neznámá verze schématu " + std::to_string(version);
        }
        if (const int code = sql::execute(db, kMigrations[static_cast<std::size_t>(version)]);
            code != SQLITE_OK)
        {
            return "převod schématu na verzi " + std::to_string(version + 1) +
                   " selhal: " + sql::failureText(db, code);
        }
        // PRAGMA takes no bound parameter; the number is our own.
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(version + 1);
        if (const int code = sql::execute(db, setVersion.c_str()); code != SQLITE_OK)
        {
            return sql::failureText(db, code);
        }
        if (const int code = t.commit(); code != SQLITE_OK)
        {
            return sql::failureText(db, code);
        }
    }
}

// The connection's settings, then the checks and migrations. Empty when all went well.
std::string prepare(sqlite3* db, const OpenOptions& options)
{
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
    if (const int code = sql::execute(db, "PRAGMA foreign_keys = ON"); code != SQLITE_OK)
    {
        return sql::failureText(db, code);
    }
    // The first read of the file: a file that is not a database fails here, untouched.
    int version = 0;
    if (const int code = readVersion(db, version); code != SQLITE_OK)
    {
        return sql::failureText(db, code);
    }
    if (version > kSchemaVersion)
    {
        return "soubor zapsala novější verze programu (schéma " + std::to_string(version) +
               ", tento program zná nejvýše " + std::to_string(kSchemaVersion) + ")";
    }
    // A version-0 file with tables in it belongs to another program: leave it alone.
    if (version == 0)
    {
        sql::Statement s(db, "SELECT count(*) FROM sqlite_schema");
        const int code = s.step();
        if (code != SQLITE_ROW)
        {
            return sql::failureText(db, code);
        }
        if (s.integer(0) > 0)
        {
            return "soubor je databáze jiného programu";
        }
    }
    // WAL: a writer never blocks a reader, and a program killed in a write leaves the file as
    // it was before that transaction. The mode sticks to the file once set.
    {
        sql::Statement s(db, "PRAGMA journal_mode = WAL");
        const int code = s.step();
        if (code != SQLITE_ROW && code != SQLITE_DONE)
        {
            return sql::failureText(db, code);
        }
    }
    // Each committed run reaches the disk before store() returns.
    if (const int code = sql::execute(db, "PRAGMA synchronous = FULL"); code != SQLITE_OK)
    {
        return sql::failureText(db, code);
    }
    return migrate(db);
}

} // namespace

Database::Database() = default;

Database::Database(sqlite3* db) : db_(db) {}

Database::~Database()
{
    sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other)
    {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Result<Database> Database::open(const std::filesystem::path& path, const OpenOptions& options)
{
    Result<Database> result;
    try
    {
        const std::string where = "Historii nelze otevřít (" + pathText(path) + "): ";
        if (path.has_parent_path())
        {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (ec)
            {
                result.error = where + "adresář nelze vytvořit (" + ec.message() + ")";
                return result;
            }
        }
        sqlite3* db = nullptr;
        const int code = sqlite3_open_v2(pathText(path).c_str(), &db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        Database opened(db); // closes the handle on every way out, even a failed open's
        if (code != SQLITE_OK)
        {
            result.error = where + sql::failureText(db, code);
            return result;
        }
        if (std::string failure = prepare(db, options); !failure.empty())
        {
            result.error = where + failure;
            return result;
        }
        result.value.emplace(std::move(opened));
    }
    catch (const std::exception& e)
    {
        result.error = std::string("Historii nelze otevřít: ") + e.what();
    }
    return result;
}

int Database::schemaVersion() const
{
    int version = 0;
    return db_ != nullptr && readVersion(db_, version) == SQLITE_OK ? version : 0;
}

Status Database::checkIntegrity()
{
    Status status;
    if (db_ == nullptr)
    {
        status.error = "Historie není otevřena.";
        return status;
    }
    try
    {
        sql::Statement s(db_, "PRAGMA integrity_check");
        std::string findings;
        int code = SQLITE_ROW;
        while ((code = s.step()) == SQLITE_ROW)
        {
            const std::string line = s.text(0);
            if (line != "ok")
            {
                findings += findings.empty() ? "" : "; ";
                findings += line;
            }
        }
        if (code != SQLITE_DONE)
        {
            status.error = "Kontrola historie selhala: " + sql::failureText(db_, code);
        }
        else if (!findings.empty())
        {
            status.error = "Historie je poškozena: " + findings;
        }
        // A step without its run or a measurement without its step would be as wrong.
        sql::Statement keys(db_, "PRAGMA foreign_key_check");
        if (status.ok() && keys.step() == SQLITE_ROW)
        {
            status.error = "Historie je poškozena: záznam bez svého běhu v tabulce " + keys.text(0);
        }
    }
    catch (const std::exception& e)
    {
        status.error = std::string("Kontrola historie selhala: ") + e.what();
    }
    return status;
}

} // namespace history
