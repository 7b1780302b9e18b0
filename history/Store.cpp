// Writing one finished run.
#include "history/History.h"
#include "history/Sqlite.h"
#include "report/Text.h"

namespace history
{

namespace
{

constexpr std::string_view kInsertRun = R"sql(
INSERT INTO runs (serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc,
                  start_local, duration_ms, station, operator, plan_name, plan_hash, tool_version,
                  verdict, cancelled, implementation, fpga_status, io_board_1, io_board_2,
                  device_status, usb_description)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,
        ?20, ?21, ?22)
)sql";

constexpr std::string_view kInsertStep = R"sql(
INSERT INTO steps (run_id, position, step_id, kind, title, verdict, message, duration_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)
)sql";

constexpr std::string_view kInsertMeasurement = R"sql(
INSERT INTO measurements (run_id, step_position, position, name, value, low, high, expected,
                          unit, text, verdict)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)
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
    sql::Statement& s_;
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
    if (b.code() != SQLITE_OK)
    {
        return b.code();
    }
    const int code = s.step();
    s.reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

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
        const auto position = static_cast<std::int64_t>(i);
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
               << m.high << m.expected << m.unit << m.text << name(m.verdict);
            if (const int code = insert(measurement, mb); code != SQLITE_OK)
            {
                return code;
            }
        }
    }
    return SQLITE_OK;
}

} // namespace

Result<std::int64_t> Database::store(const autotest::RunResult& run)
{
    Result<std::int64_t> result;
    if (db_ == nullptr)
    {
        result.error = "Historie není otevřena.";
        return result;
    }
    const auto fail = [&](int code)
    {
        result.error = "Běh se do historie nepodařilo uložit: " + sql::failureText(db_, code);
        return result;
    };
    try
    {
        sql::Transaction t(db_, sql::Transaction::Kind::Write);
        if (t.beginCode() != SQLITE_OK)
        {
            return fail(t.beginCode());
        }
        const auto& m = run.module;
        sql::Statement s(db_, kInsertRun);
        Binder b(s);
        b << report::moduleSerial(m.serial, m.usbSerial) << m.usbSerial << m.type << m.firmware
          << m.fpga << milliseconds(run.start) << run.startUtc << run.startLocal
          << static_cast<std::int64_t>(run.duration.count()) << run.station << run.operatorName
          << run.planName << run.planHash << run.toolVersion << name(run.overall)
          << static_cast<std::int64_t>(run.cancelled ? 1 : 0) << m.implementation << m.status
          << m.ioBoard1 << m.ioBoard2 << m.deviceStatus << m.usbDescription;
        if (const int code = insert(s, b); code != SQLITE_OK)
        {
            return fail(code);
        }
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        if (const int code = insertSteps(db_, id, run.steps); code != SQLITE_OK)
        {
            return fail(code);
        }
        if (const int code = t.commit(); code != SQLITE_OK)
        {
            return fail(code);
        }
        result.value = id;
    }
    catch (const std::exception& e)
    {
        result.value.reset();
        result.error = std::string("Běh se do historie nepodařilo uložit: ") + e.what();
    }
    return result;
}

} // namespace history
