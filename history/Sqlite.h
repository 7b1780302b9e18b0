// A thin layer over the SQLite C interface for this library's own units: a prepared statement
// that finalises itself, values bound by position only (no text is ever pasted into SQL), and
// failure texts that say what the code means for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace history::sql
{

// Why an SQLite call failed, in words for the user, with SQLite's own message after them.
std::string failureText(sqlite3* db, int code);

class Statement
{
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_OK when the statement compiled; else its code (and every call below fails).
    int prepareCode() const { return prepareCode_; }

    // Binding by 1-based position; each returns the SQLite code of the call.
    int bind(int index, std::string_view text);
    int bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    int bind(int index, std::int64_t value);
    int bind(int index, const std::optional<double>& value);
    // A text, or NULL when there is none.
    int bind(int index, const std::optional<std::string>& text);

    // SQLITE_ROW while there are rows, SQLITE_DONE at the end, else the failure's code.
    int step();
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    std::optional<double> real(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int prepareCode_ = SQLITE_OK;
};

// Runs SQL without results (one or more statements); the SQLite code.
int execute(sqlite3* db, const char* sql);

// A transaction that rolls back unless committed.
class Transaction
{
public:
    // BEGIN IMMEDIATE takes the write lock at once, so a writer waits (up to the busy time-out)
    // at the start instead of failing half-way; reads begin a deferred transaction.
    enum class Kind
    {
        Read,
        Write,
    };
    Transaction(sqlite3* db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int beginCode() const { return beginCode_; }
    int commit();

private:
    sqlite3* db_;
    int beginCode_;
    bool open_;
};

} // namespace history::sql
