// Writing one finished run.
#include "history/History.h"
#include "history/Samples.h"
#include "history/Sqlite.h"
#include "platform/Uuid.h"
#include "report/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace history
{

namespace
{

// The placeholders are filled purely by order: the Binder chain in store() must list its 30 values
// in exactly this column order. A new column needs its name, its placeholder and its value added
// at the same place in all three.
constexpr std::string_view kInsertRun = R"sql(
INSERT INTO runs (serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc,
                  start_local, duration_ms, station, operator, plan_name, plan_hash, tool_version,
                  verdict, cancelled, implementation, fpga_status, io_board_1, io_board_2,
                  device_status, usb_description, run_uuid, fixture, lot, attempt, d2xx_version,
                  link_failure, safe_state, safe_state_failure)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,
        ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)
)sql";

constexpr std::string_view kRunStored = "SELECT 1 FROM runs WHERE run_uuid = ?1";

// The first text stored under a hash stays: the hash is of the plan's content, so another text
// under it differs only in its layout.
constexpr std::string_view kInsertPlan = R"sql(
INSERT OR IGNORE INTO plans (hash, name, text) VALUES (?1, ?2, ?3)
)sql";

// One parameter serves both comparisons, so a run whose two serial columns both match is still
// counted once.
constexpr std::string_view kCountRuns =
    "SELECT count(*) FROM runs WHERE serial = ?1 OR usb_serial = ?1";

constexpr std::string_view kInsertStep = R"sql(
INSERT INTO steps (run_id, position, step_id, kind, title, verdict, message, duration_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)
)sql";

constexpr std::string_view kInsertMeasurement = R"sql(
INSERT INTO measurements (run_id, step_position, position, name, value, low, high, expected,
                          unit, text, verdict, measurement_id, limit_kind, raw)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
)sql";

std::string_view name(autotest::Verdict v)
{
    return autotest::verdictName(v);
}

// Binds every value in order from position 1, stopping at the first failure; its code.
class Binder
{
public:
    explicit Binder(sql::Statement& s) : s_(s) {}

    // After a failure the index and the code stay as they are and later values are skipped, so a
    // long chain needs only one check of code() at its end.
    template <typename T> Binder& operator<<(const T& value)
    {
        if (code_ == SQLITE_OK)
        {
            code_ = s_.bind(++index_, value);
        }
        return *this;
    }

    int code() const { return code_; }

private:
    // Held by reference: the statement must outlive the binder.
    sql::Statement& s_;
    // SQLite numbers parameters from 1; the increment before each bind turns this 0 into the first
    // position.
    int index_ = 0;
    int code_ = SQLITE_OK;
};

std::int64_t milliseconds(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Runs a bound insert once; SQLITE_OK or the failure's code.
int insert(sql::Statement& s, const Binder& b)
{
    // A row with a failed bind is never stepped, so it cannot be written with a value missing.
    if (b.code() != SQLITE_OK)
    {
        return b.code();
    }
    const int code = s.step();
    // SQLite refuses new bindings on a statement that was stepped and not reset, so this makes the
    // statement ready for the next row. The step's code is taken beforehand and is the one
    // reported.
    s.reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Prepares both inserts once and reuses them for all rows. A measurement points to its step by run
// id and step position, not by a row id of the step. The first failure ends the loop with rows
// possibly already inserted; the caller then returns without committing.
int insertSteps(sqlite3* db, std::int64_t runId, const std::vector<autotest::StepResult>& steps)
{
    sql::Statement step(db, kInsertStep);
    sql::Statement measurement(db, kInsertMeasurement);
    if (step.prepareCode() != SQLITE_OK)
    {
        return step.prepareCode();
    }
    if (measurement.prepareCode() != SQLITE_OK)
    {
        return measurement.prepareCode();
    }
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const auto& s = steps[i];
        // Positions count from 0 in vector order: the third measurement of the second step is
        // stored with step_position 1 and position 2.
        const auto position = static_cast<std::int64_t>(i);
        // A fresh binder for each row starts again at parameter 1 with a clear code; a reused one
        // would go on counting past the last parameter.
        Binder b(step);
        b << runId << position << s.id << s.kind << s.title << name(s.verdict) << s.message
          << static_cast<std::int64_t>(s.duration.count());
        if (const int code = insert(step, b); code != SQLITE_OK)
        {
            return code;
        }
        for (std::size_t k = 0; k < s.measurements.size(); ++k)
        {
            const auto& m = s.measurements[k];
            Binder mb(measurement);
            mb << runId << position << static_cast<std::int64_t>(k) << m.name << m.value << m.low
               << m.high << m.expected << m.unit << m.text << name(m.verdict) << m.id
               << autotest::limitKindName(m.limit) << samplesText(m.raw);
            if (const int code = insert(measurement, mb); code != SQLITE_OK)
            {
                return code;
            }
        }
    }
    return SQLITE_OK;
}

// Whether a run of that identity is stored; SQLITE_OK or the failure's code.
int isStored(sqlite3* db, const std::string& runId, bool& stored)
{
    sql::Statement s(db, kRunStored);
    s.bind(1, runId);
    const int code = s.step();
    // A failed lookup leaves this false, so the caller has to check the returned code before
    // trusting the flag.
    stored = code == SQLITE_ROW;
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
}

int insertPlan(sqlite3* db, const autotest::RunResult& run)
{
    // A run without a plan hash or text is not an error: no plan row is written and the store goes
    // on.
    if (run.planHash.empty() || run.planText.empty())
    {
        return SQLITE_OK;
    }
    sql::Statement s(db, kInsertPlan);
    Binder b(s);
    b << run.planHash << run.planName << run.planText;
    return insert(s, b);
}

} // namespace

std::string newRunId()
{
    return uuid::randomV4();
}

// Gives the number for the next run of this serial: the stored runs that match it, plus one. Two
// stored runs give 3, an unknown serial gives 1. Nothing is reserved, so the number holds only
// until another matching run is stored.
Result<int> Database::attemptOf(std::string_view serial)
{
    Result<int> result;
    if (db_ == nullptr)
    {
        result.error = "Historie není otevřena.";
        return result;
    }
    try
    {
        sql::Statement s(db_, kCountRuns);
        s.bind(1, serial);
        const int code = s.step();
        // A count yields one row even when nothing matches, so any other code is a failure, not an
        // empty history.
        if (code != SQLITE_ROW)
        {
            result.error = "Historii nelze přečíst: " + sql::failureText(db_, code);
            return result;
        }
        // The 64-bit count is capped before the cast, so the result is at most 1000001 and fits an
        // int.
        result.value = static_cast<int>(std::min<std::int64_t>(s.integer(0), 1000000) + 1);
    }
    catch (const std::exception& e)
    {
        result.value.reset();
        result.error = std::string("Historii nelze přečíst: ") + e.what();
    }
    return result;
}

// Writes the run, its plan and its steps with their measurements in one transaction, so they
// become permanent together at the commit. Failures, exceptions included, come back as text in the
// result.
Result<std::int64_t> Database::store(const autotest::RunResult& run)
{
    Result<std::int64_t> result;
    if (db_ == nullptr)
    {
        result.error = "Historie není otevřena.";
        return result;
    }
    // Sets the error and returns a copy of the result, so each failing step can leave with a
    // single return.
    const auto fail = [&](int code)
    {
        result.error = "Běh se do historie nepodařilo uložit: " + sql::failureText(db_, code);
        return result;
    };
    try
    {
        // Opened before the duplicate lookup, so the lookup and the inserts belong to the same
        // transaction.
        sql::Transaction t(db_, sql::Transaction::Kind::Write);
        if (t.beginCode() != SQLITE_OK)
        {
            return fail(t.beginCode());
        }
        // A run that comes without an id gets a new one on each call, so the check below
        // recognises a repeat only when the caller supplied the id. The new id is not written back
        // to the caller's run.
        const std::string runId = run.runId.empty() ? newRunId() : run.runId;
        bool stored = false;
        if (const int code = isStored(db_, runId, stored); code != SQLITE_OK)
        {
            return fail(code);
        }
        if (stored)
        {
            result.error = "Běh se do historie nepodařilo uložit: běh " + runId + " už v ní je.";
            return result;
        }
        const auto& m = run.module;
        sql::Statement s(db_, kInsertRun);
        Binder b(s);
        // Flags are stored as 0 or 1, and an attempt below 1 is stored as 1.
        b << report::moduleSerial(m.serial, m.usbSerial) << m.usbSerial << m.type << m.firmware
          << m.fpga << milliseconds(run.start) << run.startUtc << run.startLocal
          << static_cast<std::int64_t>(run.duration.count()) << run.station << run.operatorName
          << run.planName << run.planHash << run.toolVersion << name(run.overall)
          << static_cast<std::int64_t>(run.cancelled ? 1 : 0) << m.implementation << m.status
          << m.ioBoard1 << m.ioBoard2 << m.deviceStatus << m.usbDescription << runId << run.fixture
          << run.lot << static_cast<std::int64_t>(std::max(run.attempt, 1)) << run.d2xxVersion
          << run.linkFailure << static_cast<std::int64_t>(run.safeState ? 1 : 0)
          << run.safeStateFailure;
        if (const int code = insert(s, b); code != SQLITE_OK)
        {
            return fail(code);
        }
        // A plan that cannot be inserted fails the whole store. One already present under its hash
        // is ignored by the insert and counts as success.
        if (const int code = insertPlan(db_, run); code != SQLITE_OK)
        {
            return fail(code);
        }
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        if (const int code = insertSteps(db_, id, run.steps); code != SQLITE_OK)
        {
            return fail(code);
        }
        // The commit can fail too, so the value is set only after it succeeds.
        if (const int code = t.commit(); code != SQLITE_OK)
        {
            return fail(code);
        }
        result.value = id;
    }
    catch (const std::exception& e)
    {
        // Keeps a result with an error from also carrying a value.
        result.value.reset();
        result.error = std::string("Běh se do historie nepodařilo uložit: ") + e.what();
    }
    return result;
}

} // namespace history
