// The results history: every finished automatic test, kept in one SQLite file per user, that can
// be asked for a module's past runs and exported for a spreadsheet. Nothing here throws: every
// failure (a file that cannot be opened, is locked, corrupt or on a full disk) comes back as a
// text, and the file is left as it was before the failed call.
#pragma once

#include "autotest/Result.h"
#include "platform/Result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace history
{

// The schema this program writes (PRAGMA user_version). Older files are migrated when opened;
// a newer one is refused untouched.
inline constexpr int kSchemaVersion = 5;

// A value, or the text of why there is none.
template <typename T> using Result = vorn::Result<T>;

// Success, or the text of the failure.
using Status = vorn::Status;

// Reads one environment variable; nullptr when it is not set.
using Environment = std::function<const char*(const char*)>;

// Where the history lives unless a path is given: %LOCALAPPDATA%\vorn7240\history.db on Windows;
// elsewhere $XDG_DATA_HOME/vorn7240/history.db, or ~/.local/share/vorn7240/history.db when
// XDG_DATA_HOME is unset or not absolute. An error when neither variable can be had.
Result<std::filesystem::path> defaultPath(const Environment& environment);
Result<std::filesystem::path> defaultPath();

// A new run identity: a random (version 4) UUID in lower case, as the results record carries it.
std::string newRunId();

// One stored run, rebuilt: the record as the engine gave it (start time to the millisecond;
// the Device Status is kept as received, not its decoded form; the plan's text from the plans
// table) and its row number. A run stored before version 3 did not record its safe state: it
// reads as reached, with no failure text.
struct StoredRun
{
    std::int64_t id = 0;
    autotest::RunResult run;
};

struct OpenOptions
{
    // How long a write waits for another program that holds the file's write lock.
    std::chrono::milliseconds busyTimeout{5000};
};

class Database
{
public:
    Database();
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file (making it and its folder when missing), switches it to the WAL journal and
    // brings its schema to kSchemaVersion, each migration in a transaction of its own.
    static Result<Database> open(const std::filesystem::path& path,
                                 const OpenOptions& options = {});

    // Stores a finished run, its steps and measurements (with their raw samples) and its plan's
    // text, in one transaction: afterwards the file holds all of it or, after any failure or a
    // program killed on the way, none of it. A run without an identity gets a new one (newRunId);
    // a run whose identity is already stored is refused, with a text.
    Result<std::int64_t> store(const autotest::RunResult& run);

    // The attempt the next run of this module gets: 1 + the runs of it stored so far (the serial
    // as runsBySerial matches it).
    Result<int> attemptOf(std::string_view serial);

    // The runs of one module, the latest first, at most `limit`. The serial matches the module's
    // serial number (padding cut off) or the USB serial number it was opened by.
    Result<std::vector<StoredRun>> runsBySerial(std::string_view serial, int limit);

    // Writes every run of the module (every run at all when the serial is empty) as CSV, one row
    // per measurement, a step without measurements in one row of its own; the columns as
    // docs/manual/history.md lists them. RFC 4180: comma
    // separated, CRLF line ends, a field with a comma, quote or line end quoted and its quotes
    // doubled; a text that a spreadsheet would take for a formula (beginning with '=', '+', '-',
    // '@', tab or carriage return) starts with an apostrophe. Numbers use a decimal point.
    Status exportCsv(std::ostream& out, std::string_view serial = {});

    // The runs not yet sent to the store `target` (a server's identity), the oldest first, at most
    // `limit` (every one when 0) after the first `skip` of them, rebuilt as runsBySerial rebuilds
    // them.
    Result<std::vector<StoredRun>> unsentRuns(std::string_view target, int limit, int skip = 0);

    // How many runs wait to be sent to `target`; with an empty target (a server that could not
    // be asked for its identity), how many were sent nowhere yet.
    Result<std::int64_t> countUnsent(std::string_view target);

    // Records that the run of this identity is on `target` since `sentMs` (ms since the epoch).
    // Marking it again keeps the first time; an identity not in the file is refused.
    Status markSent(std::string_view runUuid, std::string_view target, std::int64_t sentMs);

    // The schema version of the open file.
    int schemaVersion() const;

    // SQLite's own consistency check of the whole file ("ok" or its first findings).
    Status checkIntegrity();

private:
    explicit Database(sqlite3* db);
    sqlite3* db_ = nullptr;
};

} // namespace history
