// A real PostgreSQL server for the tests of the shared results store: made with initdb in a
// temporary folder, listening only on a Unix socket in that folder, stopped and removed at the
// end. As root it runs as the unprivileged user nobody (initdb refuses root). It is never
// skipped: without the server's programs the test fails and says how to install them.
//
// The cluster has a superuser `vorn_admin` (trusted on the socket), the group roles the roles
// script makes, and the logins `station` (in vorn_station) and `reader` (in vorn_reader) whose
// passwords lie in a libpq password file; a login with a wrong password in another is refused.
#pragma once

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace pgtest
{

namespace fs = std::filesystem;

// The newest installed server's programs; empty when none is installed.
inline fs::path serverBin()
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    {
        if (fs::exists(e.path() / "bin" / "initdb", ec) &&
            fs::exists(e.path() / "bin" / "pg_ctl", ec))
        {
            found.push_back(e.path() / "bin");
        }
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b)
              {
                  return std::stoi(a.parent_path().filename().string()) <
                         std::stoi(b.parent_path().filename().string());
              });
    return found.empty() ? fs::path() : found.back();
}

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (const char c : s)
    {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

class PgServer
{
public:
    static constexpr const char* kStationPassword = "stanice-heslo-7240";

    // Makes and starts the cluster; `failure()` says why when it could not. Not `durable`: the
    // server does not wait for the disk (for the tests; a benchmark measures it durable).
    explicit PgServer(bool durable = false) : durable_(durable)
    {
        bin_ = serverBin();
        if (bin_.empty())
        {
            failure_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb): run "
                       "scripts/setup.sh";
            return;
        }
        root_ = folder_.path() / "pg";
        fs::create_directories(root_);
        asUser_ = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        if (::geteuid() == 0 && !sh("chown -R nobody:nogroup " + quoted(folder_.parent().string())))
        {
            failure_ = "cannot hand the server's folder to the user nobody";
            return;
        }
        if (!sh(asUser_ + quoted((bin_ / "initdb").string()) + " -D " + quoted(data().string()) +
                " -U vorn_admin --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync > " +
                quoted((root_ / "initdb.log").string()) + " 2>&1"))
        {
            failure_ = "initdb failed: see " + (root_ / "initdb.log").string();
            return;
        }
        // The admin trusted on the socket, every other login by its password.
        std::ofstream(data() / "pg_hba.conf")
            << "local all vorn_admin trust\nlocal all all scram-sha-256\n";
        if (!start())
        {
            failure_ = "the server did not start: see " + (root_ / "server.log").string();
            return;
        }
        if (!admin("CREATE DATABASE vorn") || !roles("vorn") ||
            !admin(std::string("CREATE ROLE station LOGIN PASSWORD '") + kStationPassword +
                   "' IN ROLE vorn_station") ||
            !admin(std::string("CREATE ROLE reader LOGIN PASSWORD '") + kStationPassword +
                   "' IN ROLE vorn_reader"))
        {
            failure_ = "the database or its roles could not be made";
            return;
        }
        writePassFile(passFile(), kStationPassword);
        writePassFile(root_ / "wrong.pgpass", "not-the-password");
    }

    ~PgServer()
    {
        if (!bin_.empty() && fs::exists(data() / "postmaster.pid"))
        {
            stop(true);
        }
    }

    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    const std::string& failure() const { return failure_; }

    // The libpq address of a database as the owner of the schema, or as the station login.
    std::string adminAddress(const std::string& db = "vorn") const
    {
        return "host=" + socketDir().string() + " dbname=" + db + " user=vorn_admin";
    }
    std::string stationAddress(const std::string& db = "vorn") const
    {
        return "host=" + socketDir().string() + " dbname=" + db +
               " user=station passfile=" + passFile().string();
    }
    std::string readerAddress(const std::string& db = "vorn") const
    {
        return "host=" + socketDir().string() + " dbname=" + db +
               " user=reader passfile=" + passFile().string();
    }
    std::string wrongPasswordAddress() const
    {
        return "host=" + socketDir().string() +
               " dbname=vorn user=station passfile=" + (root_ / "wrong.pgpass").string();
    }

    // Runs SQL as the superuser in a database; whether psql succeeded. Output goes to `out`.
    bool admin(const std::string& sql, const std::string& db = "postgres",
               std::string* out = nullptr) const
    {
        const fs::path file = root_ / "psql.out";
        const bool ok = psql("dbname=" + db, "-v ON_ERROR_STOP=1 -tA -c " + quoted(sql) + " > " +
                                                 quoted(file.string()) + " 2>&1");
        if (out != nullptr)
        {
            std::ifstream in(file);
            out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            while (!out->empty() && out->back() == '\n')
            {
                out->pop_back();
            }
        }
        return ok;
    }

    // A fresh database for one test, with the roles script run in it as a line's administrator
    // runs it before the first station connects; empty when it could not be made.
    std::string freshDatabase()
    {
        const std::string name = "t" + std::to_string(++databases_);
        if (!admin("CREATE DATABASE " + name) || !roles(name))
        {
            ADD_FAILURE() << "database " << name << " could not be made";
        }
        return name;
    }

    // Stops the server: `immediate` as if its machine lost power, else a clean shutdown.
    bool stop(bool immediate)
    {
        return sh(asUser_ + quoted((bin_ / "pg_ctl").string()) + " -D " + quoted(data().string()) +
                  " -m " + (immediate ? "immediate" : "fast") + " -w stop > /dev/null 2>&1");
    }

    bool start()
    {
        return sh(asUser_ + quoted((bin_ / "pg_ctl").string()) + " -D " + quoted(data().string()) +
                  " -l " + quoted((root_ / "server.log").string()) + " -o " +
                  quoted("-k " + socketDir().string() + " -c listen_addresses=''" +
                         (durable_ ? "" : " -c fsync=off")) +
                  " -w start > /dev/null 2>&1");
    }

    fs::path socketDir() const { return root_; }

private:
    fs::path data() const { return root_ / "data"; }
    fs::path passFile() const { return root_ / "station.pgpass"; }

    bool roles(const std::string& db) const
    {
        const fs::path script = fs::path(VORN_SOURCE_DIR) / "scripts" / "server-roles.sql";
        return psql("dbname=" + db,
                    "-q -v ON_ERROR_STOP=1 -f " + quoted(script.string()) + " > /dev/null");
    }

    static bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

    bool psql(const std::string& conninfo, const std::string& arguments) const
    {
        return sh(quoted((bin_ / "psql").string()) + " " +
                  quoted("host=" + socketDir().string() + " user=vorn_admin " + conninfo) + " " +
                  arguments);
    }

    // libpq ignores a password file that others may read.
    void writePassFile(const fs::path& file, const std::string& password) const
    {
        std::ofstream(file) << "*:*:*:station:" << password << "\n*:*:*:reader:" << password
                            << '\n';
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }

    bool durable_ = false;
    testfs::TempFolder folder_;
    fs::path bin_;
    fs::path root_;
    std::string asUser_;
    std::string failure_;
    int databases_ = 0;
};

// One server for the whole test program, started before the first test.
inline PgServer*& theServer()
{
    static PgServer* server = nullptr;
    return server;
}

class PgEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        theServer() = new PgServer; // NOLINT(cppcoreguidelines-owning-memory): freed in TearDown
        ASSERT_TRUE(theServer()->failure().empty()) << theServer()->failure();
    }
    void TearDown() override
    {
        delete theServer(); // NOLINT(cppcoreguidelines-owning-memory)
        theServer() = nullptr;
    }
};

} // namespace pgtest
