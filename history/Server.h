// The line's shared results store on a PostgreSQL server: every station pushes its runs there
// after they are safe in its local file, and anyone may ask it for a module's runs from every
// station. Chosen by a libpq connection string or service name; the password comes from libpq's
// own password file or service file, never from us. Nothing here throws: a failure comes back as
// a text (libpq's own message in it), and a push either stores the whole run or nothing.
#pragma once

#include "history/History.h"
#include "history/Source.h"

#include <memory>
#include <string>
#include <string_view>

struct pg_conn;

namespace history
{

// The server's schema this program writes (the table schema_version). An older one is brought
// up to date when a role that owns it connects; a newer one is refused.
inline constexpr int kServerSchemaVersion = 3;

// Whether a --db value names a server rather than a file: a libpq URI (postgresql://,
// postgres://) or key=value settings (service=line1, host=… dbname=…).
bool isServerAddress(std::string_view text);

// Checks a connection string without connecting: empty when libpq takes it, else libpq's
// message ("invalid connection option …"). A password in it is refused: it belongs in libpq's
// password or service file.
std::string checkServerAddress(const std::string& conninfo);

// What a push did with one run.
enum class Pushed
{
    Inserted,
    AlreadyThere,
    // The server refused this run's own data (a value or a constraint it does not take), with
    // the push's `error` saying why; the server is there and other runs can still go.
    Refused,
};

class Server : public Source
{
public:
    Server();
    ~Server() override;
    Server(Server&& other) noexcept;
    Server& operator=(Server&& other) noexcept;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Connects and brings the schema to kServerSchemaVersion (each step in its own transaction,
    // one connection at a time); a station's role that may not create tables is refused with
    // a text when the schema is missing or older.
    static Result<Server> connect(const std::string& conninfo);

    // The store's identity: a UUID made with its schema, so that a local file tells apart the
    // servers it has pushed to, whatever host name or port they are reached by.
    const std::string& identity() const { return identity_; }

    int schemaVersion() const { return version_; }

    // Stores a run with its steps, measurements and plan text in one transaction; a run whose
    // identity is already there is left as it is (a repeated push inserts nothing).
    Result<Pushed> push(const autotest::RunResult& run);

    // A module's runs from every station, the latest first, at most `limit` (all when 0); the
    // serial matches as Database::runsBySerial matches it.
    Result<std::vector<StoredRun>> runsBySerial(std::string_view serial, int limit);

    Result<std::vector<Row>> query(std::string_view sql,
                                   const std::vector<Value>& parameters) override;

    // "server host=… port=… dbname=… user=…", never a password.
    std::string describe() const override;

private:
    explicit Server(pg_conn* connection);
    pg_conn* connection_ = nullptr;
    std::string identity_;
    int version_ = 0;
};

// `?1`, `?2`, … written as `$1`, `$2`, … outside quoted texts and identifiers.
std::string dollarParameters(std::string_view sql);

} // namespace history
