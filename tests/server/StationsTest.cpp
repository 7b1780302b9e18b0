// Stations against the server through the command line: the real program started eight times at
// once, the server stopped under their pushes, a station that was offline, and the texts and exit
// codes of a bad address, a refused login and a missing server.
#include "cli/CliFixture.h"
#include "history/Sync.h"
#include "support/PgServer.h"
#include "support/RunFixtures.h"

#include "../history/HistoryTestBed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

// Drives the program against a live test server in two ways: as separate processes started with
// posix_spawn, where several stations must really overlap, and through the fixture's run(), where
// texts and exit codes matter. Both fixtures take a fresh database for each test and connect to it
// once with the administrator's address before a station address is used. Local history files live
// in the test's temporary folder. Results are checked from both ends, by the counts the program
// prints and by SQL asked of the server. All tests share one server, so a test that stops it has
// to start it again before going on.
extern char** environ; // NOLINT(readability-redundant-declaration): for posix_spawn

namespace
{

namespace fs = std::filesystem;

// The pointer is followed without a check, so the shared server has to exist before a test or
// SetUp calls this.
pgtest::PgServer& server()
{
    return *pgtest::theServer();
}

// A failed statement is a non-fatal failure with the output as its message, and the caller still
// gets whatever text came back. Columns are parted by "|", so a query for two counts reads like
// "480|480".
std::string onServer(const std::string& db, const std::string& sql)
{
    std::string out;
    EXPECT_TRUE(server().admin(sql, db, &out)) << out;
    return out;
}

// The program started with its output in `out`; its process id (-1 when it could not start).
pid_t startProgram(const std::vector<std::string>& args, const fs::path& out)
{
    std::vector<char*> argv;
    std::string program = VORN7240_PROGRAM;
    argv.push_back(program.data());
    // argv needs writable char pointers while args is const, so the strings are copied. The vector
    // is complete before the first pointer is taken, and it must not grow afterwards: growing
    // could move the strings and leave argv dangling.
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they were added: descriptor 1 is opened on the file first,
    // then 2 is made a copy of it. In the other order, stderr would still go to the test's own
    // output. Since both streams share the file, an exact comparison of its text also proves that
    // nothing was written to stderr.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The error is the return value, not errno, and pid has no dependable value after a failure,
    // so it is set back to -1 for exitCodeOf to recognise.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the program to end and reaps it, so it can be asked once per process. The result is -1
// when the program never started, could not be waited for, or was ended by a signal; no expected
// exit code in these tests is negative.
int exitCodeOf(pid_t pid)
{
    int status = 0;
    // The test for pid <= 0 must come first: waitpid takes -1 as any child and 0 as any child of
    // the process group, so it could swallow the exit code of another station.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A file that cannot be opened gives an empty string. For a started program's output, call this
// after exitCodeOf, otherwise the text may still be incomplete.
std::string textOf(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Station `station`'s local file with `count` runs of its own.
void makeStationFile(const fs::path& file, int station, int count)
{
    auto db = history::Database::open(file);
    // ASSERT leaves only this helper, not the test that called it; the calling test is marked as
    // failed but carries on.
    ASSERT_TRUE(db.ok()) << db.error;
    for (int k = 0; k < count; ++k)
    {
        // Each run gets its own minute: station 2 starts at 2 * 1000 + 0 + 1 = 2001 and its 60th
        // run is at 2060. Stations do not overlap as long as count is at most 1000. The tests
        // count distinct run_uuid values, so no two stored runs may be the same one.
        autotest::RunResult r =
            historytest::at(fixtures::healthyRun(), std::chrono::minutes(station * 1000 + k + 1));
        r.station = "zkusebna-" + std::to_string(station);
        ASSERT_TRUE(db.value->store(r).ok());
    }
}

class Stations : public testing::Test
{
protected:
    void SetUp() override
    {
        database = server().freshDatabase();
        // Only success is checked here; the connection object is a temporary that the test does
        // not keep.
        ASSERT_TRUE(history::Server::connect(server().adminAddress(database)).ok());
    }

    testfs::TempFolder folder;
    std::string database;
};

TEST_F(Stations, EightProgramsPushingAtOnceEachRunArrivesOnce)
{
    constexpr int kStations = 8;
    constexpr int kRuns = 20;
    for (int i = 0; i < kStations; ++i)
        makeStationFile(folder.path() / ("s" + std::to_string(i) + ".db"), i, kRuns);
    std::vector<pid_t> programs;
    programs.reserve(kStations);
    // All programs are started before the first is waited for. Waiting inside this loop would run
    // the stations one after another and test no concurrency.
    for (int i = 0; i < kStations; ++i)
    {
        const std::string n = std::to_string(i);
        programs.push_back(
            startProgram({"sync", "--db", server().stationAddress(database), "--local-db",
                          (folder.path() / ("s" + n + ".db")).string()},
                         folder.path() / ("s" + n + ".out")));
    }
    // Waiting in start order loses nothing: a program that ended earlier keeps its exit code until
    // waitpid collects it.
    for (int i = 0; i < kStations; ++i)
    {
        SCOPED_TRACE("station " + std::to_string(i));
        EXPECT_EQ(exitCodeOf(programs[static_cast<std::size_t>(i)]), 0);
        EXPECT_EQ(textOf(folder.path() / ("s" + std::to_string(i) + ".out")),
                  std::to_string(kRuns) + " runs sent, 0 already on the server, 0 waiting\n");
    }
    // Expected is "160|160|8". Equal first and second counts rule out a run stored twice, and the
    // third shows that every station got through.
    EXPECT_EQ(onServer(database, "SELECT count(*), count(DISTINCT run_uuid), count(DISTINCT "
                                 "station) FROM runs"),
              std::to_string(kStations * kRuns) + "|" + std::to_string(kStations * kRuns) + "|" +
                  std::to_string(kStations));
}

TEST_F(Stations, ServerStoppedUnderPushesEveryRunArrivesExactlyOnceAfterwards)
{
    constexpr int kStations = 8;
    constexpr int kRuns = 60;
    for (int i = 0; i < kStations; ++i)
        makeStationFile(folder.path() / ("s" + std::to_string(i) + ".db"), i, kRuns);
    const auto file = [&](int i) { return folder.path() / ("s" + std::to_string(i) + ".db"); };
    std::vector<pid_t> programs;
    programs.reserve(kStations);
    for (int i = 0; i < kStations; ++i)
        programs.push_back(startProgram(
            {"sync", "--db", server().stationAddress(database), "--local-db", file(i).string()},
            folder.path() / ("s" + std::to_string(i) + ".out")));
    // Stopped as soon as a tenth has arrived: the rest are on their way.
    const int total = kStations * kRuns;
    // With 8 * 60 = 480 runs the loop ends at 48 or more on the server. The limit on looks keeps
    // the test from hanging if nothing arrives.
    int arrived = 0;
    for (int look = 0; look < 100000 && arrived < total / 10; ++look)
        arrived = std::stoi(onServer(database, "SELECT count(*) FROM runs"));
    ASSERT_TRUE(server().stop(true));
    int cut = 0;
    for (const pid_t p : programs)
    {
        // 0 means this station finished before the stop, 4 that the server was lost on the way.
        // All exit codes are collected before the server starts again, so no program of the first
        // round can meet the restarted server.
        const int code = exitCodeOf(p);
        EXPECT_TRUE(code == 0 || code == 4) << code;
        cut += code == 4 ? 1 : 0;
    }
    ASSERT_TRUE(server().start());
    // Without at least one interrupted push, the second round would prove nothing about recovery.
    EXPECT_GT(cut, 0) << "every push ended before the server stopped";

    for (int i = 0; i < kStations; ++i)
    {
        const fs::path out = folder.path() / ("again" + std::to_string(i) + ".out");
        // Start and wait are one expression, so the second round runs one station at a time. The
        // message is built only on failure, when the program has already been waited for.
        EXPECT_EQ(exitCodeOf(startProgram({"sync", "--db", server().stationAddress(database),
                                           "--local-db", file(i).string()},
                                          out)),
                  0)
            << textOf(out);
        // How many are sent now and how many were already there depends on the moment of the stop,
        // so only the waiting count is fixed.
        EXPECT_NE(textOf(out).find(", 0 waiting"), std::string::npos) << textOf(out);
    }
    // Every run is a healthy one with the same number of steps, so the total is that number times
    // 480. A run that had arrived with only part of its steps, or with steps doubled, would change
    // it.
    const std::string steps = std::to_string(fixtures::healthyRun().steps.size() * total);
    EXPECT_EQ(onServer(database, "SELECT count(*), count(DISTINCT run_uuid) FROM runs"),
              std::to_string(total) + "|" + std::to_string(total));
    EXPECT_EQ(onServer(database, "SELECT count(*) FROM steps"), steps);
}

class StationCli : public clitest::CliFixture
{
protected:
    void SetUp() override
    {
        clitest::CliFixture::SetUp();
        database = server().freshDatabase();
        ASSERT_TRUE(history::Server::connect(server().adminAddress(database)).ok());
        local = (folder.path() / "history.db").string();
    }

    // The user's config folder is the test's own.
    void configure(const std::string& text)
    {
        fs::create_directories(folder.path() / "config" / "vorn7240");
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program reads it. A second call replaces the earlier config.
        std::ofstream(folder.path() / "config" / "vorn7240" / "config.ini") << text;
        configHome = (folder.path() / "config").string();
        // Every variable other than XDG_CONFIG_HOME reads as unset, so the environment of the
        // machine running the test has no say.
        environment.variable = [this](const char* name) -> const char*
        { return std::string_view(name) == "XDG_CONFIG_HOME" ? configHome.c_str() : nullptr; };
    }

    testfs::TempFolder folder;
    std::string database;
    std::string local;
    // A member because the lookup in configure hands out its c_str(); a local string would be gone
    // by the time the program asks.
    std::string configHome;
};

TEST_F(StationCli, OfflineStationKeepsItsRunsAndSendsThemLater)
{
    // libpq takes a host that starts with a slash as a socket directory. This one does not exist,
    // so the connection fails without any network or name lookup.
    const std::string offline = "host=" + (folder.path() / "nowhere").string() + " dbname=vorn";
    clitest::Outcome r = run({"--sim", "test", "--db", offline, "--local-db", local});
    EXPECT_EQ(r.code, 0) << r.err; // the module passed, whatever became of the push
    EXPECT_NE(r.err.find("waits in the local history"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Server: 0 runs sent, 0 already on the server, 1 waiting"),
              std::string::npos)
        << r.out;
    r = run({"--sim", "--module", "318808", "test", "--db", offline, "--local-db", local});
    EXPECT_EQ(r.code, 1) << r.err; // FAIL stays FAIL

    const std::string station = server().stationAddress(database);
    r = run({"sync", "--db", station, "--local-db", local});
    EXPECT_EQ(r.code, 0) << r.err;
    // Both offline runs go, the passed and the failed one: the verdict does not decide what is
    // sent.
    EXPECT_EQ(r.out, "2 runs sent, 0 already on the server, 0 waiting\n");

    // Online, a test pushes its own run at once.
    r = run({"--sim", "--json", "test", "--db", station, "--local-db", local});
    EXPECT_EQ(r.code, 0) << r.err;
    // One, not three: the two earlier runs were marked as sent by the sync above.
    EXPECT_EQ(r.json()["outputs"]["server"]["sent"], 1);
    EXPECT_EQ(r.json()["outputs"]["server"]["waiting"], 0);
    EXPECT_EQ(onServer(database, "SELECT count(*) FROM runs"), "3");
}

TEST_F(StationCli, HistoryFromTheServerShowsEveryStation)
{
    for (const char* name : {"zkusebna-1", "zkusebna-2"})
    {
        const std::string file = (folder.path() / (std::string(name) + ".db")).string();
        // Here --db names a file, so the run stays local until the sync below sends that same
        // file.
        ASSERT_EQ(run({"--sim", "test", "--db", file, "--station", name}).code, 0);
        ASSERT_EQ(run({"sync", "--db", server().stationAddress(database), "--local-db", file}).code,
                  0);
    }
    const clitest::Outcome r =
        run({"history", "312345", "--db", server().stationAddress(database)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("station zkusebna-1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("station zkusebna-2"), std::string::npos) << r.out;
    const clitest::Outcome json =
        run({"--json", "history", "312345", "--db", server().readerAddress(database)});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.json()["runs"].size(), 2u);
    EXPECT_EQ(json.json()["database"].get<std::string>().find(pgtest::PgServer::kStationPassword),
              std::string::npos);
}

TEST_F(StationCli, TheConfiguredServerIsUsedUnlessDbNamesAnother)
{
    ASSERT_EQ(run({"--sim", "test", "--local-db", local}).code, 0);
    configure("# the line's server\nserver = " + server().stationAddress(database) + "\n");
    clitest::Outcome r = run({"sync", "--local-db", local});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1 run sent, 0 already on the server, 0 waiting\n");
    // --db before the config file: another store gets it too.
    const std::string other = server().freshDatabase();
    ASSERT_TRUE(history::Server::connect(server().adminAddress(other)).ok());
    r = run({"sync", "--db", server().stationAddress(other), "--local-db", local});
    EXPECT_EQ(r.out, "1 run sent, 0 already on the server, 0 waiting\n");
}

TEST_F(StationCli, BadAddressesLoginsAndConfigsSayWhyWithTheirExitCodes)
{
    // Leaves exactly one unsent run in the local file, which the check after the loop relies on.
    ASSERT_EQ(run({"--sim", "test", "--db", local}).code, 0);
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string config; // written when not empty
        int code;
        std::string text; // part of stderr
    };
    // Code 2 stands for input turned down as given: a bad option, a password in the address or
    // config, or no server named. Code 4 is for a server that was reached but refused the login.
    const std::vector<Case> cases = {
        {"typo",
         {"sync", "--db", "hots=db.line1 dbname=vorn", "--local-db", local},
         "",
         2,
         "invalid connection option \"hots\""},
        {"password given",
         {"sync", "--db", "host=db password=x", "--local-db", local},
         "",
         2,
         "~/.pgpass"},
        {"refused login",
         {"sync", "--db", server().wrongPasswordAddress(), "--local-db", local},
         "",
         4,
         "password authentication failed"},
        {"no server", {"sync", "--local-db", local}, "", 2, "no results server"},
        {"password in config", {"sync", "--local-db", local}, "password = x\n", 2, "~/.pgpass"},
        {"unknown key", {"sync", "--local-db", local}, "sever = host=db\n", 2, "unknown key"},
        {"typo in config", {"sync", "--local-db", local}, "server = hots=db\n", 2, "hots"},
        {"typo before a test",
         {"--sim", "test", "--db", "dbnme=vorn", "--local-db", local},
         "",
         2,
         "dbnme"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The lookup is set anew for each case. Without the reset, the last case would still read
        // the config written for the one before it.
        if (!c.config.empty())
            configure(c.config);
        else
            environment.variable = nullptr;
        const clitest::Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Nothing was sent anywhere, and the refused test never ran.
    auto db = history::Database::open(local);
    ASSERT_TRUE(db.ok());
    // Still the single run stored at the start. Two would mean that the last case ran its module
    // test before noticing the bad address.
    EXPECT_EQ(*db.value->countUnsent("").value, 1);

    // A local file that is not a history is refused untouched.
    const fs::path foreign = folder.path() / "foreign.db";
    std::ofstream(foreign, std::ios::binary) << "not a database, just text\n";
    environment.variable = nullptr;
    const clitest::Outcome r =
        run({"sync", "--db", server().stationAddress(database), "--local-db", foreign.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(textOf(foreign), "not a database, just text\n");
    // This address is valid and the server is up, so the refusal above came from the local file
    // alone.
    EXPECT_EQ(onServer(database, "SELECT count(*) FROM runs"), "0");
}

} // namespace
