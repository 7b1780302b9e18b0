/*
 * Streams a SQLite history into PostgreSQL table by table: rows come from one SELECT, are turned
 * into COPY's text form, gather in a buffer and leave whenever it is full. The columns both
 * databases know drive the SELECT and the COPY alike. Failures travel as strings, empty for
 * success, and the first one ends the run. The session setting, the copies, the sequence and the
 * vacuum depend on their order.
 */
#include "reportbench/CopyToServer.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <memory>
#include <vector>

namespace reportbench
{

namespace
{

// Parents before children, as a push stores them.
constexpr std::array<const char*, 4> kTables{"plans", "runs", "steps", "measurements"};

// COPY data goes to the server in pieces of this size: few calls, little memory.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string serverText(PGconn* c)
{
    // libpq ends its messages with a line end; it is cut off so that the text can follow a table's
    // name.
    std::string text = PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs one statement without parameters; empty, or the server's message.
std::string execute(PGconn* c, const std::string& sql)
{
    const PgResult r(PQexec(c, sql.c_str()), &PQclear);
    const ExecStatusType s = PQresultStatus(r.get());
    // Both states count as success: SET and VACUUM end with PGRES_COMMAND_OK, the SELECT of setval
    // with PGRES_TUPLES_OK.
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? std::string() : serverText(c);
}

std::vector<std::string> serverColumns(PGconn* c, const char* table)
{
    const std::array<const char*, 1> values{table};
    const PgResult r(PQexecParams(c,
                                  "SELECT column_name FROM information_schema.columns WHERE "
                                  "table_schema = current_schema() AND table_name = $1",
                                  1, nullptr, values.data(), nullptr, nullptr, 0),
                     &PQclear);
    std::vector<std::string> out;
    // A failed query leaves the list empty, just like an unknown table; copyTable then reports
    // that there are no columns in common.
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.emplace_back(PQgetvalue(r.get(), i, 0));
    return out;
}

// The file's columns of a table that the server's table has too, in the file's order.
std::vector<std::string> sharedColumns(sqlite3* db, PGconn* c, const char* table)
{
    const std::vector<std::string> onServer = serverColumns(c, table);
    std::vector<std::string> out;
    sqlite3_stmt* raw = nullptr;
    const std::string pragma = std::string("PRAGMA table_info(") + table + ")";
    sqlite3_prepare_v2(db, pragma.c_str(), -1, &raw, nullptr);
    // After a failed prepare `raw` is null: the loop is skipped, and finalizing null does nothing.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> info(raw, &sqlite3_finalize);
    while (raw != nullptr && sqlite3_step(raw) == SQLITE_ROW)
    {
        // Column 1 of table_info is the name. SQLite's pointer holds only until the next step,
        // hence the copy into a string.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        const std::string column = name != nullptr ? name : "";
        for (const std::string& s : onServer)
            if (s == column)
                out.push_back(column);
    }
    return out;
}

// One cell in COPY's text form: NULL as \N, a text with its backslashes, tabs and line ends
// escaped, numbers in the shortest form that reads back the same.
void appendCell(std::string& out, sqlite3_stmt* s, int column)
{
    // Enough for both kinds of number: a 64-bit integer takes at most 20 characters, the shortest
    // form of a double at most 24.
    std::array<char, 32> b{};
    // SQLite types each value, not the column, so the form is chosen anew for each cell.
    switch (sqlite3_column_type(s, column))
    {
    case SQLITE_NULL:
        // A text that happens to read \N gets its backslash doubled below, so it cannot be taken
        // for NULL.
        out += "\\N";
        return;
    case SQLITE_INTEGER:
    {
        const auto r = std::to_chars(b.data(), b.data() + b.size(),
                                     static_cast<std::int64_t>(sqlite3_column_int64(s, column)));
        out.append(b.data(), r.ptr);
        return;
    }
    case SQLITE_FLOAT:
    {
        const auto r =
            std::to_chars(b.data(), b.data() + b.size(), sqlite3_column_double(s, column));
        out.append(b.data(), r.ptr);
        return;
    }
    default:
    {
        // The text is fetched before its size, because the fetch may convert the value and change
        // its length. An empty text adds nothing, which COPY reads as an empty string and not as
        // NULL.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
        for (std::size_t i = 0; text != nullptr && i < size; ++i)
        {
            switch (text[i])
            {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += text[i];
            }
        }
    }
    }
}

// Copies one table in a single COPY; returns empty, or the failure with the table's name in front.
std::string copyTable(sqlite3* db, PGconn* c, const char* table)
{
    const std::vector<std::string> columns = sharedColumns(db, c, table);
    if (columns.empty())
        return std::string("no columns of ") + table + " in common";
    // Quoted names joined by commas: id and name become "id", "name". The SELECT and the COPY use
    // the same list, so the k-th cell of a row lands in the k-th column.
    std::string list;
    for (const std::string& name : columns)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    const std::string select = "SELECT " + list + " FROM " + table;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return std::string(table) + ": " + sqlite3_errmsg(db);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rows(raw, &sqlite3_finalize);

    const std::string copy = std::string("COPY ") + table + " (" + list + ") FROM STDIN";
    const PgResult started(PQexec(c, copy.c_str()), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        return std::string(table) + ": " + serverText(c);
    std::string chunk;
    // Rows are appended whole before the size is tested, so a chunk may pass the limit by part of
    // a row; the extra 4096 bytes mostly spare a reallocation.
    chunk.reserve(kChunkBytes + 4096);
    std::string failure;
    const int count = static_cast<int>(columns.size());
    int code = SQLITE_ROW;
    // `failure` is tested first, so after a failed send no further row is read.
    while (failure.empty() && (code = sqlite3_step(raw)) == SQLITE_ROW)
    {
        for (int k = 0; k < count; ++k)
        {
            if (k > 0)
                chunk += '\t';
            appendCell(chunk, raw, k);
        }
        chunk += '\n';
        if (chunk.size() >= kChunkBytes)
        {
            if (PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) != 1)
                failure = serverText(c);
            chunk.clear();
        }
    }
    // The loop also ends when SQLite fails to read a row; only SQLITE_DONE means that all rows
    // were seen.
    if (failure.empty() && code != SQLITE_DONE)
        failure = sqlite3_errmsg(db);
    // The last rows, too few to fill a chunk.
    if (failure.empty() && !chunk.empty() &&
        PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) != 1)
        failure = serverText(c);
    // A failure on our side ends the COPY with it, so the server rolls the table's rows back.
    PQputCopyEnd(c, failure.empty() ? nullptr : failure.c_str());
    // The server's verdict on the rows arrives only here. Results must be read until null, or the
    // connection would refuse the next command. An earlier failure keeps its own words, as the
    // server would merely echo them.
    for (PGresult* r = PQgetResult(c); r != nullptr; r = PQgetResult(c))
    {
        if (failure.empty() && PQresultStatus(r) != PGRES_COMMAND_OK)
            failure = serverText(c);
        PQclear(r);
    }
    return failure.empty() ? failure : std::string(table) + ": " + failure;
}

} // namespace

// `server` must not be inside a transaction block, because VACUUM refuses to run in one.
std::string copyHistory(const std::filesystem::path& file, pg_conn* server)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite hands out a handle even when opening fails, so it is owned before the check, and the
    // message is read from it. copyTable finalizes its statements before it returns, which
    // sqlite3_close needs.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
    if (opened != SQLITE_OK)
        return file.string() + ": " + sqlite3_errmsg(raw);
    // Replica mode skips the foreign keys' triggers for this session only.
    if (std::string f = execute(server, "SET session_replication_role = replica"); !f.empty())
        return f;
    for (const char* table : kTables)
        if (std::string f = copyTable(raw, server, table); !f.empty())
            return f;
    // The order counts: setval needs the copied ids, and the vacuum needs the finished tables.
    // With a highest id of 1200 the next run gets 1201; with no runs max(id) is null and setval
    // leaves the sequence alone.
    for (const char* sql :
         {"RESET session_replication_role",
          // A run pushed later takes the next id, as after pushes.
          "SELECT setval(pg_get_serial_sequence('runs', 'id'), max(id)) FROM runs",
          "VACUUM (ANALYZE) plans, runs, steps, measurements"})
        if (std::string f = execute(server, sql); !f.empty())
            return f;
    return {};
}

} // namespace reportbench
