// Reading a module's past runs back.
#include "history/History.h"
#include "history/Samples.h"
#include "history/SharedSql.h"
#include "history/Sqlite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace history
{

namespace
{

// A run's columns in the order runFromRow reads them; a WHERE clause and an order follow.
constexpr std::string_view kSelectRunColumns = R"sql(
SELECT id, serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc, start_local,
       duration_ms, station, operator, plan_name, plan_hash, tool_version, verdict, cancelled,
       implementation, fpga_status, io_board_1, io_board_2, device_status, usb_description,
       run_uuid, fixture, lot, attempt, d2xx_version, link_failure, safe_state,
       safe_state_failure, (SELECT text FROM plans WHERE plans.hash = runs.plan_hash)
FROM runs
)sql";

// The id breaks ties between runs that start in the same millisecond, so the order stays the same
// from one call to the next and a LIMIT cuts at a definite run.
constexpr std::string_view kBySerial =
    "WHERE serial = ?1 OR usb_serial = ?1 ORDER BY start_ms DESC, id DESC LIMIT ?2";

// Oldest first, so that a server receives a station's runs in the order they were made.
constexpr std::string_view kUnsent =
    "WHERE NOT EXISTS (SELECT 1 FROM sent WHERE sent.run_uuid = runs.run_uuid AND "
    "sent.target = ?1) ORDER BY start_ms, id LIMIT ?2 OFFSET ?3";

// An empty ?1 makes the inner condition true for every row of the run in sent, whatever its
// target. A run sent only to A therefore still counts as waiting for B, but no longer counts when
// the target is empty.
constexpr std::string_view kCountUnsent =
    "SELECT count(*) FROM runs WHERE NOT EXISTS (SELECT 1 FROM sent WHERE sent.run_uuid = "
    "runs.run_uuid AND (sent.target = ?1 OR ?1 = ''))";

// OR IGNORE drops a second row with the same run_uuid and target, which form the table's primary
// key, so the first sent_ms stays. It does not cover the foreign key: SQLite still fails the
// insert when the run_uuid is not in runs.
constexpr std::string_view kMarkSent =
    "INSERT OR IGNORE INTO sent (run_uuid, target, sent_ms) VALUES (?1, ?2, ?3)";

using sharedsql::kSelectMeasurements;
using sharedsql::kSelectSteps;

// A verdict as stored; the table's CHECK admits only the known names, so anything else means
// the file was changed by hand.
bool readVerdict(const std::string& text, autotest::Verdict& verdict)
{
    // The output is written only for a known name. On false it keeps its old value, and the
    // callers give up the whole read.
    const auto v = autotest::verdictFromName(text);
    if (v)
    {
        verdict = *v;
    }
    return v.has_value();
}

// The numbers are positions in kSelectRunColumns, so a column added there must go at the end or
// every later number here has to move. Columns 0 and 15 are left to readRuns: the id belongs to
// StoredRun, and the verdict may be refused, which this function has no way to report.
autotest::RunResult runFromRow(const sql::Statement& s)
{
    autotest::RunResult r;
    auto& m = r.module;
    m.serial = s.text(1);
    m.usbSerial = s.text(2);
    m.type = s.text(3);
    m.firmware = s.text(4);
    m.fpga = s.text(5);
    r.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(s.integer(6)));
    r.startUtc = s.text(7);
    r.startLocal = s.text(8);
    r.duration = std::chrono::milliseconds(s.integer(9));
    r.station = s.text(10);
    r.operatorName = s.text(11);
    r.planName = s.text(12);
    r.planHash = s.text(13);
    r.toolVersion = s.text(14);
    r.cancelled = s.integer(16) != 0;
    m.implementation = s.text(17);
    m.status = s.text(18);
    m.ioBoard1 = s.text(19);
    m.ioBoard2 = s.text(20);
    m.deviceStatus = s.text(21);
    m.usbDescription = s.text(22);
    // Only the raw text is filled in; nothing is decoded while reading.
    m.decoded.raw = m.deviceStatus;
    r.runId = s.text(23);
    r.fixture = s.text(24);
    r.lot = s.text(25);
    r.attempt = static_cast<int>(s.integer(26));
    r.d2xxVersion = s.text(27);
    r.linkFailure = s.text(28);
    r.safeState = s.isNull(29) || s.integer(29) != 0; // not recorded before version 3
    r.safeStateFailure = s.text(30);
    r.planText = s.text(31);
    return r;
}

} // namespace

namespace
{

// The runs that a WHERE clause after kSelectRunColumns selects, each with its steps and
// measurements, read in one snapshot.
Result<std::vector<StoredRun>> readRuns(sqlite3* db_, std::string_view where,
                                        const std::function<void(sql::Statement&)>& bind)
{
    // Works in two passes: first all the runs, then the steps and measurements of each one. The
    // rows gather in a local vector that reaches result only after the commit, so the caller gets
    // either the complete list or an error, never a part of it.
    Result<std::vector<StoredRun>> result;
    const auto fail = [&](int code)
    {
        result.value.reset();
        result.error = "Historii nelze přečíst: " + sql::failureText(db_, code);
        return result;
    };
    const auto badVerdict = [&](const std::string& text)
    {
        result.value.reset();
        result.error = "Historii nelze přečíst: neplatný verdikt \"" + text + "\"";
        return result;
    };
    try
    {
        // One snapshot for the runs and their steps, whatever another program writes meanwhile.
        sql::Transaction t(db_, sql::Transaction::Kind::Read);
        if (t.beginCode() != SQLITE_OK)
        {
            return fail(t.beginCode());
        }
        std::vector<StoredRun> runs;
        sql::Statement s(db_, std::string(kSelectRunColumns) + std::string(where));
        // The parameters depend on the WHERE clause, so the caller sets them, and it must happen
        // before the first step().
        bind(s);
        int code = SQLITE_ROW;
        while ((code = s.step()) == SQLITE_ROW)
        {
            StoredRun stored{s.integer(0), runFromRow(s)};
            const std::string verdict = s.text(15);
            if (!readVerdict(verdict, stored.run.overall))
            {
                return badVerdict(verdict);
            }
            runs.push_back(std::move(stored));
        }
        if (code != SQLITE_DONE)
        {
            return fail(code);
        }

        // Prepared once and run again for every stored run, with only the id changing.
        sql::Statement steps(db_, kSelectSteps);
        sql::Statement measurements(db_, kSelectMeasurements);
        for (auto& stored : runs)
        {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the bind.
            steps.reset();
            steps.bind(1, stored.id);
            while ((code = steps.step()) == SQLITE_ROW)
            {
                autotest::StepResult step;
                step.id = steps.text(0);
                step.kind = steps.text(1);
                step.title = steps.text(2);
                const std::string verdict = steps.text(3);
                if (!readVerdict(verdict, step.verdict))
                {
                    return badVerdict(verdict);
                }
                step.message = steps.text(4);
                step.duration = std::chrono::milliseconds(steps.integer(5));
                // The place in this vector is what the measurements below refer to, so the steps
                // have to arrive in the order of their positions.
                stored.run.steps.push_back(std::move(step));
            }
            // The loop ends on any code other than a row; only SQLITE_DONE means that all the
            // steps were read.
            if (code != SQLITE_DONE)
            {
                return fail(code);
            }
            measurements.reset();
            measurements.bind(1, stored.id);
            while ((code = measurements.step()) == SQLITE_ROW)
            {
                // The stored step position serves directly as an index into the steps just read:
                // with three steps, 0 to 2 find their step and 3 is passed over. The check runs on
                // the signed value, because a negative one cast to size_t would turn into a huge
                // index.
                const auto position = measurements.integer(0);
                if (position < 0 || position >= static_cast<std::int64_t>(stored.run.steps.size()))
                {
                    continue; // a measurement of a step that is not there: the check reports it
                }
                autotest::Measurement m;
                m.name = measurements.text(1);
                m.value = measurements.real(2);
                m.low = measurements.real(3);
                m.high = measurements.real(4);
                m.expected = measurements.real(5);
                m.unit = measurements.text(6);
                m.text = measurements.text(7);
                const std::string verdict = measurements.text(8);
                if (!readVerdict(verdict, m.verdict))
                {
                    return badVerdict(verdict);
                }
                m.id = measurements.text(9);
                const std::string limit = measurements.text(10);
                // An unknown kind fails the whole read, as an unknown verdict does, instead of
                // being replaced by a default.
                const auto kind = autotest::limitKindFromName(limit);
                if (!kind)
                {
                    result.value.reset();
                    result.error = "Historii nelze přečíst: neplatný druh meze \"" + limit + "\"";
                    return result;
                }
                m.limit = *kind;
                m.raw = samplesOf(measurements.text(11));
                stored.run.steps[static_cast<std::size_t>(position)].measurements.push_back(
                    std::move(m));
            }
            if (code != SQLITE_DONE)
            {
                return fail(code);
            }
        }
        // The snapshot has to last until the final measurement is read, so the transaction ends
        // only here, and a failed end counts as a failed read.
        if (const int end = t.commit(); end != SQLITE_OK)
        {
            return fail(end);
        }
        result.value = std::move(runs);
    }
    catch (const std::exception& e)
    {
        result.value.reset();
        result.error = std::string("Historii nelze přečíst: ") + e.what();
    }
    return result;
}

} // namespace

Result<std::vector<StoredRun>> Database::runsBySerial(std::string_view serial, int limit)
{
    if (db_ == nullptr)
    {
        return Result<std::vector<StoredRun>>{std::nullopt, "Historie není otevřena."};
    }
    // SQLite takes a negative LIMIT as no bound, so a limit of 0 or less returns every matching
    // run.
    return readRuns(db_, kBySerial,
                    [&](sql::Statement& s)
                    {
                        s.bind(1, serial);
                        s.bind(2, static_cast<std::int64_t>(limit > 0 ? limit : -1)); // no limit
                    });
}

Result<std::vector<StoredRun>> Database::unsentRuns(std::string_view target, int limit, int skip)
{
    if (db_ == nullptr)
    {
        return Result<std::vector<StoredRun>>{std::nullopt, "Historie není otevřena."};
    }
    // The skip counts only runs still waiting for this target: with five waiting, limit 2 and skip
    // 2 give the third and fourth. A run marked as sent between two calls leaves the list and
    // moves the later ones forward, so a caller going through in pages must not count it in skip.
    // A negative skip is read as 0.
    return readRuns(db_, kUnsent,
                    [&](sql::Statement& s)
                    {
                        s.bind(1, target);
                        s.bind(2, static_cast<std::int64_t>(limit > 0 ? limit : -1));
                        s.bind(3, static_cast<std::int64_t>(std::max(skip, 0)));
                    });
}

Result<std::int64_t> Database::countUnsent(std::string_view target)
{
    Result<std::int64_t> result;
    if (db_ == nullptr)
    {
        result.error = "Historie není otevřena.";
        return result;
    }
    try
    {
        sql::Statement s(db_, kCountUnsent);
        s.bind(1, target);
        // A count gives one row even when nothing matches, so zero waiting runs is a value of 0
        // and any code other than SQLITE_ROW is a failure.
        const int code = s.step();
        if (code != SQLITE_ROW)
        {
            result.error = "Historii nelze přečíst: " + sql::failureText(db_, code);
            return result;
        }
        result.value = s.integer(0);
    }
    catch (const std::exception& e)
    {
        result.value.reset();
        result.error = std::string("Historii nelze přečíst: ") + e.what();
    }
    return result;
}

Status Database::markSent(std::string_view runUuid, std::string_view target, std::int64_t sentMs)
{
    Status status;
    if (db_ == nullptr)
    {
        status.error = "Historie není otevřena.";
        return status;
    }
    try
    {
        sql::Statement s(db_, kMarkSent);
        s.bind(1, runUuid);
        s.bind(2, target);
        s.bind(3, sentMs);
        // An insert that was ignored also ends with SQLITE_DONE, so marking the same run for the
        // same target again reports success.
        const int code = s.step();
        if (code != SQLITE_DONE)
        {
            // The key refers to the run: a foreign identity fails its check here.
            status.error = "Odeslání běhu nelze zaznamenat: " + sql::failureText(db_, code);
        }
    }
    catch (const std::exception& e)
    {
        status.error = std::string("Odeslání běhu nelze zaznamenat: ") + e.what();
    }
    return status;
}

} // namespace history
