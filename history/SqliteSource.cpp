/*
 * Opens a local history file read-only and answers SELECTs over it through the Source interface.
 * openSqliteSource checks the file, opens it, sets up the connection and reads the schema version;
 * only a file that passes becomes a source for the caller. From then on query compiles, checks,
 * binds and steps one statement per call and copies the cells into Values, so no SQLite pointer
 * outlives the call. Failures, SQLite's included, come back as Czech texts in the Result's error,
 * with the file's path in them.
 */
#include "history/SqliteSource.h"
#include "history/History.h"
#include "history/Sqlite.h"

#include <utility>

namespace history
{

namespace
{

// The first schema with the attempt of each run and the stable id of each measurement.
constexpr int kFirstReportableVersion = 3;

// SQLite takes file names as UTF-8 on every platform, hence u8string; the cast only changes the
// character type.
std::string pathText(const std::filesystem::path& p)
{
    return reinterpret_cast<const char*>(p.u8string().c_str());
}

// Owns the connection from construction to destruction, so copying is deleted: two copies would
// close the same handle.
class SqliteSource final : public Source
{
public:
    SqliteSource(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteSource() override { sqlite3_close_v2(db_); }
    SqliteSource(const SqliteSource&) = delete;
    SqliteSource& operator=(const SqliteSource&) = delete;

    vorn::Result<std::vector<Row>> query(std::string_view sql,
                                         const std::vector<Value>& parameters) override
    {
        vorn::Result<std::vector<Row>> result;
        sqlite3_stmt* raw = nullptr;
        int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        // Finalises the statement on every return below.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw,
                                                                              &sqlite3_finalize);
        // Blank or comment-only SQL compiles to SQLITE_OK with no statement; it is reported as
        // SQLITE_MISUSE, since the success code would give no reason.
        if (code != SQLITE_OK || raw == nullptr)
        {
            result.error =
                where() + sql::failureText(db_, code == SQLITE_OK ? SQLITE_MISUSE : code);
            return result;
        }
        // Only reads: a statement that would write is refused before it runs.
        if (sqlite3_stmt_readonly(raw) == 0)
        {
            result.error = where() + "dotaz by měnil data";
            return result;
        }
        // SQLite counts up to the highest parameter number, not the occurrences: a query using ?1
        // twice and ?2 once needs two values. Without this check a missing value would silently be
        // read as NULL.
        if (static_cast<std::size_t>(sqlite3_bind_parameter_count(raw)) != parameters.size())
        {
            result.error = where() + "dotaz čeká " +
                           std::to_string(sqlite3_bind_parameter_count(raw)) + " parametrů, má " +
                           std::to_string(parameters.size());
            return result;
        }
        // Element 0 binds to ?1. The first failed bind ends the loop with its code still in place
        // for the check below.
        for (std::size_t i = 0; i < parameters.size() && code == SQLITE_OK; ++i)
        {
            const int index = static_cast<int>(i) + 1;
            const Value& v = parameters[i];
            if (const auto* n = std::get_if<std::int64_t>(&v))
                code = sqlite3_bind_int64(raw, index, *n);
            else if (const auto* d = std::get_if<double>(&v))
                code = sqlite3_bind_double(raw, index, *d);
            else if (const auto* t = std::get_if<std::string>(&v))
                code = sqlite3_bind_text(raw, index, t->data(), static_cast<int>(t->size()),
                                         SQLITE_TRANSIENT);
            else
                code = sqlite3_bind_null(raw, index);
        }
        if (code != SQLITE_OK)
        {
            result.error = where() + sql::failureText(db_, code);
            return result;
        }
        std::vector<Row> rows;
        const int columns = sqlite3_column_count(raw);
        while ((code = sqlite3_step(raw)) == SQLITE_ROW)
        {
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c)
            {
                // The type is asked for each cell, because SQLite types values, not columns: one
                // column may give an integer in one row and a real number in the next.
                switch (sqlite3_column_type(raw, c))
                {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(raw, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back(std::monostate{});
                    break;
                default:
                {
                    // The text is fetched before its size, so that the size counts the UTF-8
                    // bytes; using it keeps embedded NULs.
                    const auto* bytes = sqlite3_column_text(raw, c);
                    const int size = sqlite3_column_bytes(raw, c);
                    row.emplace_back(bytes == nullptr
                                         ? std::string()
                                         : std::string(reinterpret_cast<const char*>(bytes),
                                                       static_cast<std::size_t>(size)));
                    break;
                }
                }
            }
            rows.push_back(std::move(row));
        }
        // A failure after some rows drops them all: the caller gets the complete result or an
        // error, never a part.
        if (code != SQLITE_DONE)
        {
            result.error = where() + sql::failureText(db_, code);
            return result;
        }
        // No matching rows is a success with an empty vector.
        result.value.emplace(std::move(rows));
        return result;
    }

    std::string describe() const override { return "soubor " + path_; }

private:
    std::string where() const { return "Historie (" + path_ + "): "; }

    sqlite3* db_;
    std::string path_;
};

} // namespace

vorn::Result<std::unique_ptr<Source>> openSqliteSource(const std::filesystem::path& path)
{
    vorn::Result<std::unique_ptr<Source>> result;
    const std::string name = pathText(path);
    const std::string where = "Historii nelze číst (" + name + "): ";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
    {
        result.error = where + "soubor neexistuje";
        return result;
    }
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto source = std::make_unique<SqliteSource>(db, name); // closes the handle on every way out
    if (code != SQLITE_OK)
    {
        result.error = where + sql::failureText(db, code);
        return result;
    }
    // Extended codes carry detail in the higher bits; failureText masks them off to choose its
    // words, so 517 (a kind of busy) is treated as 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 1);
    // A test that is being stored holds the write lock only for a moment.
    sqlite3_busy_timeout(db, 5000);
    // A report's groups are sorted in temporary storage: in memory, as a read-only user may
    // have no place to write them, and it spares the disk.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    // Opening does not yet read the file's header, so a file that is no database is first noticed
    // here.
    auto version = source->query("PRAGMA user_version", {});
    if (!version.ok())
    {
        result.error = where + version.error;
        return result;
    }
    const auto& rows = *version.value;
    const auto* number =
        rows.empty() || rows[0].empty() ? nullptr : std::get_if<std::int64_t>(&rows[0][0]);
    // Version 2 is refused, 3 and anything newer is accepted; there is no upper limit.
    if (number == nullptr || *number < kFirstReportableVersion)
    {
        result.error = where + "soubor nemá schéma historie verze " +
                       std::to_string(kFirstReportableVersion) +
                       " nebo novější (starší historii převede každý zápis testu)";
        return result;
    }
    result.value.emplace(std::move(source));
    return result;
}

} // namespace history
