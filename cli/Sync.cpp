// The command `sync`, and choosing between the local history file and the results server.
#include "cli/Sync.h"

#include "cli/Text.h"

#include <fstream>

namespace cli
{

namespace fs = std::filesystem;

namespace
{

// A config file larger than this is not ours.
constexpr std::uintmax_t kMaxConfigBytes = std::uintmax_t{64} * 1024;

// Trims blanks, tabs and the carriage return that getline leaves on lines ending in CR LF. For two
// blanks, "server", a blank and a CR, first is 2 and last is 7, so 7 - 2 + 1 = 6 characters
// remain. A text of blanks alone gives an empty string.
std::string stripped(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// Called by storesOf only when no option names the local file, so a system without a default place
// still works with --local-db or --db FILE.
fs::path defaultLocal()
{
    const history::Result<fs::path> p = history::defaultPath();
    if (!p.ok())
        throw Failure(kExitUsage,
                      "no place for the results history (" + p.error + "); give one with --db");
    return *p.value;
}

} // namespace

std::optional<fs::path> configPath(const Environment& environment)
{
    if (!environment.variable)
        return std::nullopt;
    // Unset, empty and relative values all count as not given. A relative base would make the
    // config file depend on the directory the command is started from.
    const auto absolute = [&](const char* name) -> std::optional<fs::path>
    {
        const char* v = environment.variable(name);
        if (v == nullptr || *v == '\0' || !fs::path(v).is_absolute())
            return std::nullopt;
        return fs::path(v);
    };
    if (const auto base = absolute("XDG_CONFIG_HOME"))
        return *base / "vorn7240" / "config.ini";
    if (const auto home = absolute("HOME"))
        return *home / ".config" / "vorn7240" / "config.ini";
    return std::nullopt;
}

std::optional<std::string> configuredServer(const fs::path& file)
{
    // With the error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (!fs::exists(file, ec))
        return std::nullopt;
    const std::string where = "config file " + file.string();
    // If the size cannot be read, file_size returns the largest value of its type, so that case is
    // refused here as well. Exactly 65536 bytes still pass.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxConfigBytes)
        throw Failure(kExitUsage, where + ": not a config file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure(kExitUsage, where + ": cannot be read");
    std::optional<std::string> server;
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        const std::string text = stripped(line);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        // Split at the first '=' only, as a libpq address may hold more of them: "server = host=db
        // port=5432" gives the key "server" and the value "host=db port=5432".
        const auto equals = text.find('=');
        const std::string at = where + ", line " + std::to_string(number);
        if (equals == std::string::npos)
            throw Failure(kExitUsage, at + ": expected key = value");
        const std::string key = stripped(std::string_view(text).substr(0, equals));
        const std::string value = stripped(std::string_view(text).substr(equals + 1));
        // Tested before the unknown keys, so that the user is told where a password goes instead
        // of only that the key is not known.
        if (key == "password")
            throw Failure(kExitUsage, at + ": a password does not belong here; put it in libpq's "
                                           "password file (~/.pgpass) or service file");
        if (key != "server")
            throw Failure(kExitUsage, at + ": unknown key \"" + printable(key) + "\"");
        // A later server line replaces an earlier one. Reading goes on to the end, so a bad line
        // after it is still reported.
        server = value;
    }
    return server;
}

// Settles the server first, because the local path depends on it: a --db that names a server
// leaves the local file to --local-db or the default place, while any other --db is the local file
// itself.
Stores storesOf(const Context& c)
{
    const Options& o = c.options;
    Stores s;
    if (!o.db.empty() && history::isServerAddress(o.db))
    {
        s.server = o.db;
        s.serverGiven = true;
    }
    else if (const auto file = configPath(c.environment))
    {
        // Reached also when --db names a file, so a server from the config file can stand beside a
        // local file from the command line. The commands use serverGiven to tell which of the two
        // was asked for.
        s.server = configuredServer(*file);
    }
    // With --db as a server address the two options name different things and go together.
    // Otherwise both would name the local file, and neither is preferred.
    if (!o.localDb.empty() && !o.db.empty() && !s.serverGiven)
        throw Failure(kExitUsage, "--db " + o.db + " and --local-db both name the local history");
    if (!o.localDb.empty())
        s.local = o.localDb;
    else if (!o.db.empty() && !s.serverGiven)
        s.local = o.db;
    else
        s.local = defaultLocal();
    // Addresses from the command line and from the config file pass the same check, before any
    // command tries to connect.
    if (s.server)
    {
        if (const std::string bad = history::checkServerAddress(*s.server); !bad.empty())
            throw Failure(kExitUsage, "server address: " + bad);
    }
    return s;
}

// The refused count appears only when it is above zero. With 1 sent, 4 already there, 2 waiting
// and 1 refused the line reads "1 run sent, 4 already on the server, 2 waiting (1 refused by the
// server)".
std::string syncLine(const history::SyncOutcome& o)
{
    const auto runs = [](std::int64_t n)
    { return std::to_string(n) + (n == 1 ? " run" : " runs"); };
    return runs(o.sent) + " sent, " + std::to_string(o.alreadyThere) + " already on the server, " +
           std::to_string(o.waiting) + " waiting" +
           (o.refused > 0 ? " (" + std::to_string(o.refused) + " refused by the server)" : "");
}

// Sends the runs of the local history to the server. The outcome is printed even when the
// connection fails, then the error goes to stderr and sets the exit code.
int commandSync(const Context& c)
{
    const Stores s = storesOf(c);
    if (!s.server)
    {
        const auto file = configPath(c.environment);
        throw Failure(kExitUsage, "no results server: give --db postgresql://... or service=NAME, "
                                  "or server = ... in " +
                                      (file ? file->string() : std::string("the config file")));
    }
    std::error_code ec;
    // Tested before the open, so a missing history is a usage error and the server is not
    // contacted for nothing.
    if (!fs::exists(s.local, ec))
        throw Failure(kExitUsage,
                      "no results history at " + s.local.string() + ": nothing to send");
    history::Result<history::Database> db = history::Database::open(s.local);
    if (!db.ok())
        throw Failure(kExitUsage, "results history " + s.local.string() + ": " + db.error);
    history::SyncOutcome outcome;
    std::string where = "server";
    history::Result<history::Server> server = history::Server::connect(*s.server);
    if (server.ok())
    {
        where = server.value->describe();
        outcome = history::pushPending(*db.value, *server.value);
    }
    else
    {
        outcome.error = server.error;
        const auto all = db.value->countUnsent(""); // no server's identity: every run waits
        // If the count fails too, 0 is shown; the connection error is still the one reported.
        outcome.waiting = all.ok() ? *all.value : 0;
    }
    if (c.options.json)
        c.printJson(nlohmann::json{
            {"server", where},
            {"sent", outcome.sent},
            {"already_there", outcome.alreadyThere},
            {"waiting", outcome.waiting},
            {"refused", outcome.refused},
            {"error", outcome.ok() ? nlohmann::json(nullptr) : nlohmann::json(outcome.error)}});
    else
        c.out << syncLine(outcome) << '\n';
    if (!outcome.ok())
    {
        c.err << kProgram << ": error: " << printable(outcome.error) << '\n';
        return kExitCommunication;
    }
    return kExitSuccess;
}

} // namespace cli
