#include "history/Sqlite.h"

#include <cmath>

namespace history::sql
{

std::string failureText(sqlite3* db, int code)
{
    std::string text;
    switch (code & 0xFF)
    {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = "databáze je zamčena jiným programem";
        break;
    case SQLITE_FULL:
        text = "disk je plný";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        text = "soubor není databáze historie nebo je poškozen";
        break;
    case SQLITE_CANTOPEN:
        text = "soubor nelze otevřít";
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = "do souboru nelze zapisovat";
        break;
    case SQLITE_IOERR:
        text = "chyba čtení nebo zápisu souboru";
        break;
    case SQLITE_NOMEM:
        text = "nedostatek paměti";
        break;
    default:
        text = "chyba databáze";
        break;
    }
    // The connection's message belongs to its last call; the code's own text is the fallback.
    const bool sameCall = db != nullptr && (sqlite3_errcode(db) & 0xFF) == (code & 0xFF);
    const char* detail = sameCall ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (detail != nullptr)
    {
        text += " (";
        text += detail;
        text += ')';
    }
    return text;
}

Statement::Statement(sqlite3* db, std::string_view sql)
{
    prepareCode_ =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (prepareCode_ == SQLITE_OK && statement_ == nullptr)
    {
        prepareCode_ = SQLITE_MISUSE; // only blanks or a comment
    }
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

int Statement::bind(int index, std::string_view text)
{
    if (statement_ == nullptr)
    {
        return prepareCode_;
    }
    // Embedded NULs are kept: the length is given, and the text is copied (it may be a
    // temporary).
    // An empty view may have no data at all, which SQLite would take for NULL.
    return sqlite3_bind_text64(statement_, index, text.data() != nullptr ? text.data() : "",
                               text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::bind(int index, std::int64_t value)
{
    if (statement_ == nullptr)
    {
        return prepareCode_;
    }
    return sqlite3_bind_int64(statement_, index, value);
}

int Statement::bind(int index, const std::optional<double>& value)
{
    if (statement_ == nullptr)
    {
        return prepareCode_;
    }
    // SQLite stores NaN as NULL anyway; say so here rather than rely on it.
    if (!value || std::isnan(*value))
    {
        return sqlite3_bind_null(statement_, index);
    }
    return sqlite3_bind_double(statement_, index, *value);
}

int Statement::step()
{
    return statement_ == nullptr ? prepareCode_ : sqlite3_step(statement_);
}

void Statement::reset()
{
    if (statement_ != nullptr)
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

int Statement::bind(int index, const std::optional<std::string>& text)
{
    if (statement_ == nullptr)
    {
        return prepareCode_;
    }
    return text ? bind(index, std::string_view(*text)) : sqlite3_bind_null(statement_, index);
}

std::string Statement::text(int column) const
{
    const auto* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0)
    {
        return {};
    }
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<double> Statement::real(int column) const
{
    if (isNull(column))
    {
        return std::nullopt;
    }
    return sqlite3_column_double(statement_, column);
}

int execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Transaction::Transaction(sqlite3* db, Kind kind)
    : db_(db), beginCode_(execute(db, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN")),
      open_(beginCode_ == SQLITE_OK)
{
}

Transaction::~Transaction()
{
    if (open_)
    {
        execute(db_, "ROLLBACK");
    }
}

int Transaction::commit()
{
    const int code = execute(db_, "COMMIT");
    // A failed COMMIT leaves the transaction open (e.g. busy); the destructor rolls it back.
    open_ = code != SQLITE_OK && sqlite3_get_autocommit(db_) == 0;
    return code;
}

} // namespace history::sql
