// The shared results store on a PostgreSQL server: connecting, its schema, pushing runs and
// reading them back. Every value is bound as a parameter; no text of a run is pasted into SQL.
#include "history/Server.h"
#include "history/Samples.h"
#include "history/SharedSql.h"
#include "report/Text.h"

#include <nlohmann/json.hpp>

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace history
{

namespace
{

// The types libpq reports for a column (pg_type's oids, fixed since the first releases).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// A station waits this long for a server that does not answer at all (a host that is down drops
// the packets); then the run waits in the local file. A connection string may set its own.
constexpr const char* kConnectTimeoutSeconds = "10";

// Serialises the schema's migrations between stations that connect at once: a number of our own
// for pg_advisory_xact_lock.
constexpr std::int64_t kMigrationLockKey = 72407241;

// The schema's versions on the server, each the step from the one before, never edited once
// released. The columns are the local file's, with the server's types.
//
// Version 1: the version and the store's identity (one row each: a station that may insert
// cannot add another), the plans, the runs with their steps and measurements, and the
// searches by a module's serial numbers.
constexpr const char* kServerVersion1 = R"sql(
CREATE TABLE schema_version (
    single  boolean PRIMARY KEY DEFAULT true CHECK (single),
    version integer NOT NULL
);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE store_identity (
    single boolean PRIMARY KEY DEFAULT true CHECK (single),
    id     text NOT NULL
);
INSERT INTO store_identity (id) VALUES (gen_random_uuid()::text);
CREATE TABLE plans (
    hash text PRIMARY KEY,
    name text NOT NULL,
    text text NOT NULL
);
CREATE TABLE runs (
    id                 bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_uuid           text NOT NULL UNIQUE,
    serial             text NOT NULL,
    usb_serial         text NOT NULL,
    module_type        text NOT NULL,
    firmware           text NOT NULL,
    fpga               text NOT NULL,
    start_ms           bigint NOT NULL,
    start_utc          text NOT NULL,
    start_local        text NOT NULL,
    duration_ms        bigint NOT NULL,
    station            text NOT NULL,
    operator           text NOT NULL,
    plan_name          text NOT NULL,
    plan_hash          text NOT NULL,
    tool_version       text NOT NULL,
    verdict            text NOT NULL
                       CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'NOT_JUDGED')),
    cancelled          integer NOT NULL CHECK (cancelled IN (0, 1)),
    implementation     text NOT NULL DEFAULT '',
    fpga_status        text NOT NULL DEFAULT '',
    io_board_1         text NOT NULL DEFAULT '',
    io_board_2         text NOT NULL DEFAULT '',
    device_status      text NOT NULL DEFAULT '',
    usb_description    text NOT NULL DEFAULT '',
    fixture            text NOT NULL DEFAULT '',
    lot                text NOT NULL DEFAULT '',
    attempt            integer NOT NULL DEFAULT 1 CHECK (attempt >= 1),
    d2xx_version       text NOT NULL DEFAULT '',
    link_failure       text NOT NULL DEFAULT '',
    safe_state         integer CHECK (safe_state IN (0, 1)),
    safe_state_failure text NOT NULL DEFAULT '',
    received           timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX runs_by_serial ON runs (serial, start_ms);
CREATE INDEX runs_by_usb_serial ON runs (usb_serial, start_ms);
CREATE TABLE steps (
    run_id      bigint NOT NULL REFERENCES runs (id),
    position    integer NOT NULL,
    step_id     text NOT NULL,
    kind        text NOT NULL,
    title       text NOT NULL,
    verdict     text NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'INFO')),
    message     text NOT NULL,
    duration_ms bigint NOT NULL,
    PRIMARY KEY (run_id, position)
);
CREATE TABLE measurements (
    run_id         bigint NOT NULL,
    step_position  integer NOT NULL,
    position       integer NOT NULL,
    measurement_id text NOT NULL DEFAULT '',
    name           text NOT NULL,
    limit_kind     text NOT NULL
                   CHECK (limit_kind IN ('range', 'at_least', 'at_most', 'equal', 'none')),
    value          double precision,
    low            double precision,
    high           double precision,
    expected       double precision,
    unit           text NOT NULL,
    text           text NOT NULL,
    verdict        text NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'SKIP', 'ERROR', 'INFO')),
    raw            text,
    PRIMARY KEY (run_id, step_position, position),
    FOREIGN KEY (run_id, step_position) REFERENCES steps (run_id, position)
);
)sql";

// Version 2: what the reports ask for a period of runs and for one measurement across runs.
constexpr const char* kServerVersion2 = R"sql(
CREATE INDEX runs_by_start ON runs (start_ms);
CREATE INDEX measurements_by_id ON measurements (measurement_id);
)sql";

// Version 3: no index by measurement id. The report reads the values of every measurement in one
// pass over the table, or a period's through its runs by the primary key; the planner took this
// index for the histograms instead, a page read for each value of a measurement across the whole
// history (over 100,000 runs 18 s, where the latest runs' values take 0.8 s).
constexpr const char* kServerVersion3 = R"sql(
DROP INDEX measurements_by_id;
)sql";

constexpr std::array<const char*, kServerSchemaVersion> kServerMigrations{
    kServerVersion1, kServerVersion2, kServerVersion3};

// The whole run in one statement, so one round trip and one commit: the run, then (only when it
// was not there yet) its plan's text, its steps and its measurements, the latter two from
// arrays that the server unnests in step with each other. A run already there inserts nothing
// and returns no row.
constexpr std::string_view kInsertRun = R"sql(
WITH new_run AS (
    INSERT INTO runs (serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc,
                      start_local, duration_ms, station, operator, plan_name, plan_hash,
                      tool_version, verdict, cancelled, implementation, fpga_status, io_board_1,
                      io_board_2, device_status, usb_description, run_uuid, fixture, lot, attempt,
                      d2xx_version, link_failure, safe_state, safe_state_failure)
    VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19,
            $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, $30)
    ON CONFLICT (run_uuid) DO NOTHING
    RETURNING id
), new_plan AS (
    INSERT INTO plans (hash, name, text)
    SELECT $31, $32, $33 FROM new_run WHERE $31 <> '' AND $33 <> ''
    ON CONFLICT (hash) DO NOTHING
), new_steps AS (
    INSERT INTO steps (run_id, position, step_id, kind, title, verdict, message, duration_ms)
    SELECT new_run.id, s.* FROM new_run,
        unnest($34::integer[], $35::text[], $36::text[], $37::text[], $38::text[], $39::text[],
               $40::bigint[]) AS s
), new_measurements AS (
    INSERT INTO measurements (run_id, step_position, position, name, value, low, high, expected,
                              unit, text, verdict, measurement_id, limit_kind, raw)
    SELECT new_run.id, m.* FROM new_run,
        unnest($41::integer[], $42::integer[], $43::text[], $44::float8[], $45::float8[],
               $46::float8[], $47::float8[], $48::text[], $49::text[], $50::text[], $51::text[],
               $52::text[], $53::text[]) AS m
)
SELECT id FROM new_run
)sql";

// The same columns and order as the local file's reader.
constexpr std::string_view kSelectRuns = R"sql(
SELECT id, serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc, start_local,
       duration_ms, station, operator, plan_name, plan_hash, tool_version, verdict, cancelled,
       implementation, fpga_status, io_board_1, io_board_2, device_status, usb_description,
       run_uuid, fixture, lot, attempt, d2xx_version, link_failure, safe_state,
       safe_state_failure, (SELECT text FROM plans WHERE plans.hash = runs.plan_hash)
FROM runs
WHERE serial = ?1 OR usb_serial = ?1
ORDER BY start_ms DESC, id DESC
LIMIT ?2
)sql";

using sharedsql::kSelectMeasurements;
using sharedsql::kSelectSteps;

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq's message without its closing line end.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    {
        text.pop_back();
    }
    return text;
}

std::string connectionText(PGconn* c)
{
    return trimmed(c != nullptr ? PQerrorMessage(c) : "libpq: nedostatek paměti");
}

// One statement's parameters: texts in the server's input format (NULL as nullopt) with their
// types, so the server never guesses what a value is.
class Parameters
{
public:
    Parameters& operator<<(std::int64_t v)
    {
        values_.emplace_back(std::to_string(v));
        types_.push_back(kInt8Oid);
        return *this;
    }
    Parameters& operator<<(const std::optional<double>& v)
    {
        if (v)
        {
            values_.emplace_back(realText(*v));
        }
        else
        {
            values_.emplace_back(std::nullopt);
        }
        types_.push_back(kFloat8Oid);
        return *this;
    }
    Parameters& operator<<(std::string_view v)
    {
        values_.emplace_back(std::string(v));
        types_.push_back(kTextOid);
        return *this;
    }
    Parameters& operator<<(const std::string& v) { return *this << std::string_view(v); }
    Parameters& operator<<(const std::optional<std::string>& v)
    {
        values_.emplace_back(v);
        types_.push_back(kTextOid);
        return *this;
    }
    Parameters& operator<<(const Value& v)
    {
        if (const auto* i = std::get_if<std::int64_t>(&v))
        {
            return *this << *i;
        }
        if (const auto* d = std::get_if<double>(&v))
        {
            return *this << std::optional<double>(*d);
        }
        if (const auto* s = std::get_if<std::string>(&v))
        {
            return *this << *s;
        }
        values_.emplace_back(std::nullopt);
        types_.push_back(0); // a NULL of whatever type its place takes
        return *this;
    }

    // The shortest text that reads back as the same double; the server's own spelling of the
    // values that are not numbers.
    static std::string realText(double v)
    {
        if (std::isnan(v))
        {
            return "NaN";
        }
        if (std::isinf(v))
        {
            return v > 0 ? "Infinity" : "-Infinity";
        }
        std::array<char, 32> b{};
        const auto r = std::to_chars(b.data(), b.data() + b.size(), v);
        return {b.data(), r.ptr};
    }

    // An array in the server's text form; its type is the cast the statement gives it.
    Parameters& array(std::string text)
    {
        values_.emplace_back(std::move(text));
        types_.push_back(0);
        return *this;
    }

    PGresult* execute(PGconn* c, std::string_view sql) const
    {
        std::vector<const char*> pointers;
        pointers.reserve(values_.size());
        for (const auto& v : values_)
        {
            pointers.push_back(v ? v->c_str() : nullptr);
        }
        const std::string text(sql);
        return PQexecParams(c, text.c_str(), static_cast<int>(values_.size()), types_.data(),
                            pointers.data(), nullptr, nullptr, 0);
    }

private:
    std::vector<std::optional<std::string>> values_;
    std::vector<Oid> types_;
};

// One column of rows as an array in the server's text form: "{1,2}", "{\"a\",NULL}". Texts are
// quoted with their quotes and backslashes escaped, so no text can end an element early.
class ArrayText
{
public:
    void add(std::int64_t v) { next(std::to_string(v)); }
    void add(const std::optional<double>& v)
    {
        next(v ? "\"" + Parameters::realText(*v) + "\"" : std::string("NULL"));
    }
    void add(const std::string& v) { add(std::string_view(v)); }
    void add(std::string_view v)
    {
        std::string quoted = "\"";
        for (const char ch : v)
        {
            if (ch == '"' || ch == '\\')
            {
                quoted += '\\';
            }
            quoted += ch;
        }
        next(quoted + "\"");
    }
    void add(const std::optional<std::string>& v)
    {
        if (v)
        {
            add(std::string_view(*v));
        }
        else
        {
            next("NULL");
        }
    }
    std::string text() const { return text_ + "}"; }

private:
    void next(const std::string& element)
    {
        text_ += text_.size() > 1 ? "," : "";
        text_ += element;
    }
    std::string text_ = "{";
};

// A statement's outcome: empty when it succeeded, else the server's or libpq's message.
std::string failureOf(PGconn* c, const PgResult& r)
{
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
    {
        return {};
    }
    std::string text = r ? trimmed(PQresultErrorMessage(r.get())) : std::string();
    return text.empty() ? connectionText(c) : text;
}

// A failure that lies in the statement's data, not in the server or the connection: a data
// exception (class 22) or an integrity constraint (class 23). The same run fails so again; the
// next one may not.
bool refusesTheData(const PgResult& r)
{
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr &&
           (std::strncmp(state, "22", 2) == 0 || std::strncmp(state, "23", 2) == 0);
}

PgResult run(PGconn* c, std::string_view sql, const Parameters& p = {})
{
    return {p.execute(c, sql), &PQclear};
}

// Runs SQL without parameters (one or more statements); empty or the failure's text.
std::string execute(PGconn* c, const char* sql)
{
    const PgResult r(PQexec(c, sql), &PQclear);
    return failureOf(c, r);
}

// Ends a transaction that failed; a connection that is gone has nothing to roll back.
void rollback(PGconn* c)
{
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) != PQTRANS_IDLE)
    {
        const PgResult r(PQexec(c, "ROLLBACK"), &PQclear);
    }
}

// The schema version on the server: 0 when it has none of our tables yet.
std::string readVersion(PGconn* c, int& version)
{
    const PgResult exists = run(c, "SELECT to_regclass('schema_version') IS NOT NULL");
    if (std::string f = failureOf(c, exists); !f.empty())
    {
        return f;
    }
    if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t")
    {
        version = 0;
        return {};
    }
    const PgResult r = run(c, "SELECT max(version) FROM schema_version");
    if (std::string f = failureOf(c, r); !f.empty())
    {
        return f;
    }
    version = PQgetisnull(r.get(), 0, 0) != 0 ? 0 : std::atoi(PQgetvalue(r.get(), 0, 0));
    return {};
}

std::string tooNew(int version)
{
    return "schéma na serveru má verzi " + std::to_string(version) +
           ", tento program zná nejvýše " + std::to_string(kServerSchemaVersion);
}

// Brings the server to kServerSchemaVersion, one version per transaction, the version read again
// under the lock as another station may have migrated it meanwhile.
std::string migrate(PGconn* c, int& version)
{
    for (;;)
    {
        if (std::string f = readVersion(c, version); !f.empty())
        {
            return f;
        }
        if (version > kServerSchemaVersion)
        {
            return tooNew(version);
        }
        if (version == kServerSchemaVersion)
        {
            return {};
        }
        if (std::string f = execute(c, "BEGIN"); !f.empty())
        {
            return f;
        }
        Parameters lock;
        lock << kMigrationLockKey;
        std::string failure = failureOf(c, run(c, "SELECT pg_advisory_xact_lock($1)", lock));
        int now = version;
        if (failure.empty())
        {
            failure = readVersion(c, now);
        }
        if (failure.empty() && now != version)
        {
            rollback(c);
            continue; // someone else moved it on; look again
        }
        if (failure.empty())
        {
            if (std::string f = execute(c, kServerMigrations[static_cast<std::size_t>(version)]);
                !f.empty())
            {
                failure = "schéma na serveru má verzi " + std::to_string(version) +
                          " a převod na verzi " + std::to_string(version + 1) +
                          " selhal (smí jej provést jen vlastník schématu): " + f;
            }
        }
        if (failure.empty())
        {
            Parameters next;
            next << static_cast<std::int64_t>(version) + 1;
            failure = failureOf(c, run(c, "UPDATE schema_version SET version = $1", next));
        }
        if (failure.empty())
        {
            failure = execute(c, "COMMIT");
        }
        if (!failure.empty())
        {
            rollback(c);
            return failure;
        }
    }
}

std::string_view nameOf(autotest::Verdict v)
{
    return autotest::verdictName(v);
}

std::int64_t milliseconds(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One cell as its value: integers and reals by their column's type, everything else as text.
Value cellOf(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column) != 0)
    {
        return std::monostate{};
    }
    const char* text = PQgetvalue(r, row, column);
    const std::string_view s(text, static_cast<std::size_t>(PQgetlength(r, row, column)));
    switch (PQftype(r, column))
    {
    case kBoolOid:
        return std::int64_t{s == "t" ? 1 : 0};
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    {
        std::int64_t v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
    {
        if (s == "NaN")
        {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (s == "Infinity" || s == "-Infinity")
        {
            return s[0] == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
        }
        double v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    default:
        return std::string(s);
    }
}

std::string textOf(const Value& v)
{
    const auto* s = std::get_if<std::string>(&v);
    return s != nullptr ? *s : std::string();
}

std::int64_t integerOf(const Value& v)
{
    const auto* i = std::get_if<std::int64_t>(&v);
    return i != nullptr ? *i : 0;
}

std::optional<double> realOf(const Value& v)
{
    if (const auto* d = std::get_if<double>(&v))
    {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v))
    {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

} // namespace

bool isServerAddress(std::string_view text)
{
    return text.starts_with("postgresql://") || text.starts_with("postgres://") ||
           text.find('=') != std::string_view::npos;
}

std::string checkServerAddress(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr)
    {
        std::string text = error != nullptr ? trimmed(error) : "libpq: nedostatek paměti";
        PQfreemem(error);
        return text;
    }
    bool password = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    {
        if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0')
        {
            password = true;
        }
    }
    PQconninfoFree(options);
    if (password)
    {
        return "heslo do adresy serveru nepatří: patří do souboru hesel knihovny libpq "
               "(~/.pgpass) nebo do jejího souboru služeb";
    }
    return {};
}

std::string dollarParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (const char ch : sql)
    {
        if (quote != 0)
        {
            quote = ch == quote ? 0 : quote; // a doubled quote closes and opens again: the same
            out += ch;
            continue;
        }
        if (ch == '\'' || ch == '"')
        {
            quote = ch;
        }
        out += ch == '?' ? '$' : ch;
    }
    return out;
}

Server::Server() = default;

Server::Server(pg_conn* connection) : connection_(connection) {}

Server::~Server()
{
    PQfinish(connection_);
}

Server::Server(Server&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), identity_(std::move(other.identity_)),
      version_(other.version_)
{
}

Server& Server::operator=(Server&& other) noexcept
{
    if (this != &other)
    {
        PQfinish(connection_);
        connection_ = std::exchange(other.connection_, nullptr);
        identity_ = std::move(other.identity_);
        version_ = other.version_;
    }
    return *this;
}

Result<Server> Server::connect(const std::string& conninfo)
{
    Result<Server> result;
    const std::string where = "Server nedostupný: ";
    try
    {
        if (std::string bad = checkServerAddress(conninfo); !bad.empty())
        {
            result.error = "Adresa serveru je chybná: " + bad;
            return result;
        }
        // Ours first: whatever the connection string sets itself overrides them.
        const std::array<const char*, 4> keys{"connect_timeout", "fallback_application_name",
                                              "dbname", nullptr};
        const std::array<const char*, 4> values{kConnectTimeoutSeconds, "vorn7240",
                                                conninfo.c_str(), nullptr};
        Server server(PQconnectdbParams(keys.data(), values.data(), 1));
        if (server.connection_ == nullptr || PQstatus(server.connection_) != CONNECTION_OK)
        {
            result.error = where + connectionText(server.connection_);
            return result;
        }
        // The server's notices (a shutdown's warning) are not ours to print.
        PQsetNoticeProcessor(
            server.connection_, [](void*, const char*) {}, nullptr);
        if (std::string f = migrate(server.connection_, server.version_); !f.empty())
        {
            result.error = "Server " + server.describe() + ": " + f;
            return result;
        }
        const PgResult id = run(server.connection_, "SELECT id FROM store_identity");
        if (std::string f = failureOf(server.connection_, id);
            !f.empty() || PQntuples(id.get()) != 1)
        {
            result.error = "Server " + server.describe() + ": identita úložiště chybí " + f;
            return result;
        }
        server.identity_ = PQgetvalue(id.get(), 0, 0);
        result.value.emplace(std::move(server));
    }
    catch (const std::exception& e)
    {
        result.value.reset();
        result.error = where + e.what();
    }
    return result;
}

std::string Server::describe() const
{
    if (connection_ == nullptr)
    {
        return "server (nepřipojen)";
    }
    const auto field = [](const char* v) { return std::string(v != nullptr ? v : ""); };
    return "server host=" + field(PQhost(connection_)) + " port=" + field(PQport(connection_)) +
           " dbname=" + field(PQdb(connection_)) + " user=" + field(PQuser(connection_));
}

Result<Pushed> Server::push(const autotest::RunResult& run)
{
    Result<Pushed> result;
    PGconn* c = connection_;
    if (c == nullptr)
    {
        result.error = "Server není připojen.";
        return result;
    }
    const auto fail = [&](const std::string& why)
    {
        result.value.reset();
        result.error = "Běh " + run.runId + " se na server nepodařilo uložit: " + why;
        return result;
    };
    try
    {
        if (run.runId.empty())
        {
            return fail("běh nemá identitu");
        }
        const auto& m = run.module;
        Parameters p;
        p << report::moduleSerial(m.serial, m.usbSerial) << m.usbSerial << m.type << m.firmware
          << m.fpga << milliseconds(run.start) << run.startUtc << run.startLocal
          << static_cast<std::int64_t>(run.duration.count()) << run.station << run.operatorName
          << run.planName << run.planHash << run.toolVersion << nameOf(run.overall)
          << static_cast<std::int64_t>(run.cancelled ? 1 : 0) << m.implementation << m.status
          << m.ioBoard1 << m.ioBoard2 << m.deviceStatus << m.usbDescription << run.runId
          << run.fixture << run.lot << static_cast<std::int64_t>(std::max(run.attempt, 1))
          << run.d2xxVersion << run.linkFailure << static_cast<std::int64_t>(run.safeState ? 1 : 0)
          << run.safeStateFailure;
        p << run.planHash << run.planName << run.planText;

        // One array per column, the rows in the order they are numbered.
        ArrayText stepPosition, stepId, kind, title, stepVerdict, message, duration;
        ArrayText onStep, position, name, value, low, high, expected, unit, text, verdict, id,
            limit, raw;
        for (std::size_t i = 0; i < run.steps.size(); ++i)
        {
            const auto& s = run.steps[i];
            const auto at = static_cast<std::int64_t>(i);
            stepPosition.add(at);
            stepId.add(s.id);
            kind.add(s.kind);
            title.add(s.title);
            stepVerdict.add(nameOf(s.verdict));
            message.add(s.message);
            duration.add(static_cast<std::int64_t>(s.duration.count()));
            for (std::size_t k = 0; k < s.measurements.size(); ++k)
            {
                const auto& v = s.measurements[k];
                onStep.add(at);
                position.add(static_cast<std::int64_t>(k));
                name.add(v.name);
                value.add(v.value);
                low.add(v.low);
                high.add(v.high);
                expected.add(v.expected);
                unit.add(v.unit);
                text.add(v.text);
                verdict.add(nameOf(v.verdict));
                id.add(v.id);
                limit.add(autotest::limitKindName(v.limit));
                raw.add(samplesText(v.raw));
            }
        }
        for (const ArrayText* a :
             {&stepPosition, &stepId,   &kind,    &title, &stepVerdict, &message, &duration,
              &onStep,       &position, &name,    &value, &low,         &high,    &expected,
              &unit,         &text,     &verdict, &id,    &limit,       &raw})
        {
            p.array(a->text());
        }
        // No transaction of our own: the statement is one, and its success is the commit. Any
        // doubt (the reply lost) leaves the run waiting, and the repeat finds it there.
        const PgResult inserted = history::run(c, kInsertRun, p);
        if (std::string f = failureOf(c, inserted); !f.empty())
        {
            fail(f);
            if (refusesTheData(inserted))
            {
                result.value = Pushed::Refused;
            }
            return result;
        }
        result.value = PQntuples(inserted.get()) == 0 ? Pushed::AlreadyThere : Pushed::Inserted;
    }
    catch (const std::exception& e)
    {
        return fail(e.what());
    }
    return result;
}

Result<std::vector<Row>> Server::query(std::string_view sql, const std::vector<Value>& parameters)
{
    Result<std::vector<Row>> result;
    PGconn* c = connection_;
    if (c == nullptr)
    {
        result.error = "Server není připojen.";
        return result;
    }
    try
    {
        // A read-only transaction: a query that tries to change the store fails on the server.
        if (std::string f = execute(c, "BEGIN READ ONLY"); !f.empty())
        {
            result.error = "Server: " + f;
            return result;
        }
        Parameters p;
        for (const Value& v : parameters)
        {
            p << v;
        }
        const PgResult r = history::run(c, dollarParameters(sql), p);
        if (std::string f = failureOf(c, r); !f.empty())
        {
            rollback(c);
            result.error = "Server: " + f;
            return result;
        }
        std::vector<Row> rows;
        const int count = PQntuples(r.get());
        const int columns = PQnfields(r.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int k = 0; k < columns; ++k)
            {
                row.push_back(cellOf(r.get(), i, k));
            }
            rows.push_back(std::move(row));
        }
        rollback(c); // nothing to keep from a read
        result.value = std::move(rows);
    }
    catch (const std::exception& e)
    {
        rollback(c);
        result.value.reset();
        result.error = std::string("Server: ") + e.what();
    }
    return result;
}

Result<std::vector<StoredRun>> Server::runsBySerial(std::string_view serial, int limit)
{
    Result<std::vector<StoredRun>> result;
    const auto fail = [&](std::string why)
    {
        result.value.reset();
        result.error = "Historii na serveru nelze přečíst: " + std::move(why);
        return result;
    };
    // NULL: no limit.
    const Value limitValue = limit > 0 ? Value(std::int64_t{limit}) : Value(std::monostate{});
    auto runs = query(kSelectRuns, {std::string(serial), limitValue});
    if (!runs.ok())
    {
        return fail(runs.error);
    }
    std::vector<StoredRun> out;
    for (const Row& row : *runs.value)
    {
        StoredRun stored;
        stored.id = integerOf(row[0]);
        autotest::RunResult& r = stored.run;
        auto& m = r.module;
        m.serial = textOf(row[1]);
        m.usbSerial = textOf(row[2]);
        m.type = textOf(row[3]);
        m.firmware = textOf(row[4]);
        m.fpga = textOf(row[5]);
        r.start =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(integerOf(row[6])));
        r.startUtc = textOf(row[7]);
        r.startLocal = textOf(row[8]);
        r.duration = std::chrono::milliseconds(integerOf(row[9]));
        r.station = textOf(row[10]);
        r.operatorName = textOf(row[11]);
        r.planName = textOf(row[12]);
        r.planHash = textOf(row[13]);
        r.toolVersion = textOf(row[14]);
        const auto overall = autotest::verdictFromName(textOf(row[15]));
        if (!overall)
        {
            return fail("neplatný verdikt \"" + textOf(row[15]) + "\"");
        }
        r.overall = *overall;
        r.cancelled = integerOf(row[16]) != 0;
        m.implementation = textOf(row[17]);
        m.status = textOf(row[18]);
        m.ioBoard1 = textOf(row[19]);
        m.ioBoard2 = textOf(row[20]);
        m.deviceStatus = textOf(row[21]);
        m.usbDescription = textOf(row[22]);
        m.decoded.raw = m.deviceStatus;
        r.runId = textOf(row[23]);
        r.fixture = textOf(row[24]);
        r.lot = textOf(row[25]);
        r.attempt = static_cast<int>(integerOf(row[26]));
        r.d2xxVersion = textOf(row[27]);
        r.linkFailure = textOf(row[28]);
        r.safeState = std::holds_alternative<std::monostate>(row[29]) || integerOf(row[29]) != 0;
        r.safeStateFailure = textOf(row[30]);
        r.planText = textOf(row[31]);

        auto steps = query(kSelectSteps, {stored.id});
        if (!steps.ok())
        {
            return fail(steps.error);
        }
        for (const Row& s : *steps.value)
        {
            autotest::StepResult step;
            step.id = textOf(s[0]);
            step.kind = textOf(s[1]);
            step.title = textOf(s[2]);
            const auto v = autotest::verdictFromName(textOf(s[3]));
            if (!v)
            {
                return fail("neplatný verdikt \"" + textOf(s[3]) + "\"");
            }
            step.verdict = *v;
            step.message = textOf(s[4]);
            step.duration = std::chrono::milliseconds(integerOf(s[5]));
            r.steps.push_back(std::move(step));
        }
        auto measurements = query(kSelectMeasurements, {stored.id});
        if (!measurements.ok())
        {
            return fail(measurements.error);
        }
        for (const Row& row2 : *measurements.value)
        {
            const std::int64_t position = integerOf(row2[0]);
            if (position < 0 || position >= static_cast<std::int64_t>(r.steps.size()))
            {
                continue;
            }
            autotest::Measurement mm;
            mm.name = textOf(row2[1]);
            mm.value = realOf(row2[2]);
            mm.low = realOf(row2[3]);
            mm.high = realOf(row2[4]);
            mm.expected = realOf(row2[5]);
            mm.unit = textOf(row2[6]);
            mm.text = textOf(row2[7]);
            const auto v = autotest::verdictFromName(textOf(row2[8]));
            const auto kind = autotest::limitKindFromName(textOf(row2[10]));
            if (!v || !kind)
            {
                return fail("neplatný verdikt nebo druh meze u \"" + mm.name + "\"");
            }
            mm.verdict = *v;
            mm.id = textOf(row2[9]);
            mm.limit = *kind;
            mm.raw = samplesOf(textOf(row2[11]));
            r.steps[static_cast<std::size_t>(position)].measurements.push_back(std::move(mm));
        }
        out.push_back(std::move(stored));
    }
    result.value = std::move(out);
    return result;
}

} // namespace history
