// Store and forward between a station's local file and the server: every run arrives once,
// whatever was pushed before, by which file, and however often the push is repeated or cut off.
#include "history/Sync.h"
#include "support/PgServer.h"
#include "support/RunFixtures.h"

#include "../history/HistoryTestBed.h"

#include <gtest/gtest.h>

namespace
{

// Pushes runs from local history files to a live server through the library itself and checks both
// what the push reports and what the server then holds. Each test has its own fresh database,
// fills one or more local files and calls history::pushPending, often repeatedly, since a repeat
// must send nothing twice. The local file keeps its sent marks per server identity, while the
// server recognises a run it already has whichever file it comes from. The server process is
// shared, so the test that stops it also starts it again.
pgtest::PgServer& server()
{
    return *pgtest::theServer();
}

class Forwarding : public testing::Test
{
protected:
    void SetUp() override
    {
        database = server().freshDatabase();
        ASSERT_TRUE(history::Server::connect(server().adminAddress(database)).ok());
    }

    // Connects as a station, to the test's own database unless another is named. A failed
    // connection is reported and an empty Server is returned, so the test runs on and its later
    // checks fail as well.
    history::Server station(const std::string& db = {}) const
    {
        auto s = history::Server::connect(server().stationAddress(db.empty() ? database : db));
        EXPECT_TRUE(s.ok()) << s.error;
        return s.ok() ? std::move(*s.value) : history::Server{};
    }

    // Stores the runs in the order given, which is the order the tests expect them to be pushed
    // in. If the file cannot be opened, the result is an empty Database.
    static history::Database localFile(const std::filesystem::path& file,
                                       const std::vector<autotest::RunResult>& runs)
    {
        auto db = history::Database::open(file);
        EXPECT_TRUE(db.ok()) << db.error;
        if (!db.ok())
        {
            return {};
        }
        for (const auto& r : runs)
        {
            EXPECT_TRUE(db.value->store(r).ok());
        }
        return std::move(*db.value);
    }

    // Three different verdicts, one minute apart, so the order of arrival can be read from the
    // verdicts alone.
    static std::vector<autotest::RunResult> threeRuns()
    {
        return {fixtures::healthyRun(),
                historytest::at(fixtures::failRun(), std::chrono::minutes(1)),
                historytest::at(fixtures::errorRun(), std::chrono::minutes(2))};
    }

    std::string onServer(const std::string& sql) const
    {
        std::string out;
        EXPECT_TRUE(server().admin(sql, database, &out)) << out;
        return out;
    }

    // For pushes that must succeed completely; a push that is cut off or partly refused has to be
    // checked field by field, because ok() is then false.
    static void expectOutcome(const history::SyncOutcome& o, std::int64_t sent,
                              std::int64_t already, std::int64_t waiting)
    {
        EXPECT_TRUE(o.ok()) << o.error;
        EXPECT_EQ(o.sent, sent);
        EXPECT_EQ(o.alreadyThere, already);
        EXPECT_EQ(o.waiting, waiting);
    }

    testfs::TempFolder folder;
    std::string database;
};

TEST_F(Forwarding, PendingRunsGoOnceInTheOrderTheyWereMade)
{
    history::Database local = localFile(folder.path() / "a.db", threeRuns());
    history::Server s = station();
    const history::WallClock clock = [] { return std::int64_t{1797500000000}; };

    // The first push marks the three runs as sent, so the same call right after it finds nothing
    // to do, not even runs that are already there.
    expectOutcome(history::pushPending(local, s, clock), 3, 0, 0);
    expectOutcome(history::pushPending(local, s, clock), 0, 0, 0);
    EXPECT_EQ(onServer("SELECT string_agg(verdict, ',' ORDER BY id) FROM runs"), "PASS,FAIL,ERROR");

    // A run made later waits alone.
    ASSERT_TRUE(local.store(historytest::at(fixtures::healthyRun(), std::chrono::minutes(9))).ok());
    EXPECT_EQ(*local.countUnsent(s.identity()).value, 1);
    expectOutcome(history::pushPending(local, s, clock), 1, 0, 0);
    EXPECT_EQ(onServer("SELECT count(*) FROM runs"), "4");
    // The join keeps a measurement once for each step with its run and position. Equal counts mean
    // that no measurement arrived without its step.
    EXPECT_EQ(onServer("SELECT count(*) FROM measurements"),
              onServer("SELECT count(*) FROM measurements m JOIN steps s ON s.run_id = m.run_id "
                       "AND s.position = m.step_position"));
}

TEST_F(Forwarding, ARunCommittedButNotMarkedIsFoundThereNotInsertedAgain)
{
    const auto runs = threeRuns();
    history::Database local = localFile(folder.path() / "a.db", runs);
    history::Server s = station();
    // The station died after the server's commit, before it marked the run sent.
    ASSERT_TRUE(s.push(runs[1]).ok());

    // 2 sent and 1 already there make up the three pending runs, and none waits: a run found on
    // the server is settled like one that was sent.
    expectOutcome(history::pushPending(local, s), 2, 1, 0);
    EXPECT_EQ(onServer("SELECT count(*) FROM runs"), "3");
    // The steps of each run counted once; a second insert of the middle run's steps would raise
    // the sum.
    EXPECT_EQ(onServer("SELECT count(*) FROM steps"),
              std::to_string(runs[0].steps.size() + runs[1].steps.size() + runs[2].steps.size()));
}

TEST_F(Forwarding, TheSameRunFromAnotherFileIsAlreadyThere)
{
    history::Database first = localFile(folder.path() / "a.db", threeRuns());
    // The same fixture run as the first of threeRuns, stored in a second file that has no sent
    // marks of its own.
    history::Database copy = localFile(folder.path() / "copy.db", {fixtures::healthyRun()});
    history::Server s = station();
    expectOutcome(history::pushPending(first, s), 3, 0, 0);
    expectOutcome(history::pushPending(copy, s), 0, 1, 0);
    EXPECT_EQ(onServer("SELECT count(*) FROM runs"), "3");
}

TEST_F(Forwarding, OneFileFeedsTwoServersEachOnce)
{
    history::Database local = localFile(folder.path() / "a.db", threeRuns());
    const std::string otherDb = server().freshDatabase();
    ASSERT_TRUE(history::Server::connect(server().adminAddress(otherDb)).ok());
    history::Server line = station();
    history::Server lab = station(otherDb);
    // The sent marks depend on this: with equal identities, a push to one server would settle the
    // runs for the other too.
    ASSERT_NE(line.identity(), lab.identity());

    expectOutcome(history::pushPending(local, line), 3, 0, 0);
    // All three still wait for this server, although the other has just received them.
    EXPECT_EQ(*local.countUnsent(lab.identity()).value, 3);
    expectOutcome(history::pushPending(local, lab), 3, 0, 0);
    expectOutcome(history::pushPending(local, line), 0, 0, 0);
    EXPECT_EQ(*local.countUnsent("").value, 0);
}

TEST_F(Forwarding, ServerGoneMidwayLeavesTheRestWaitingUntilItIsBack)
{
    history::Database local = localFile(folder.path() / "a.db", threeRuns());
    // Connected before the stop, so the push fails on an open connection and not while connecting.
    history::Server s = station();
    ASSERT_TRUE(server().stop(true));
    const history::SyncOutcome cut = history::pushPending(local, s);
    // Started again before the results are checked, since the rest of this test and other tests
    // need the server.
    ASSERT_TRUE(server().start());
    EXPECT_FALSE(cut.ok());
    EXPECT_EQ(cut.sent, 0);
    EXPECT_EQ(cut.waiting, 3);

    // A new connection, because the old one ended with the stopped server.
    history::Server again = station();
    expectOutcome(history::pushPending(local, again), 3, 0, 0);
    EXPECT_EQ(onServer("SELECT count(*) FROM runs"), "3");
}

// A run whose own data the server refuses (here: a rule the line added on the server) waits in
// the local file, and the runs after it still go, also past the first batch of the file's runs;
// once the server takes it, it goes too, and nothing goes twice.
TEST_F(Forwarding, ARefusedRunWaitsAndTheRunsAfterItStillGo)
{
    std::vector<autotest::RunResult> runs;
    constexpr int kRuns = 53; // past the push's batch of 50
    for (int i = 0; i < kRuns; ++i)
    {
        // The first and the last run are refused. Run 0 shows that a refusal does not block those
        // behind it; run 52 lies past the first 50, so the push has to go on to a second batch to
        // reach it.
        const bool refused = i == 0 || i == kRuns - 1;
        runs.push_back(historytest::at(refused ? fixtures::failRun() : fixtures::healthyRun(),
                                       std::chrono::minutes(i + 1)));
    }
    history::Database local = localFile(folder.path() / "a.db", runs);
    history::Server s = station();
    // The rule lives in this test's own database, so no other test meets it.
    onServer("ALTER TABLE runs ADD CONSTRAINT line_rule CHECK (verdict <> 'FAIL')");

    // The first round sends the 51 accepted runs. The second has only the two refused ones left,
    // tries them again and reports the same refusal with 0 sent.
    for (const std::int64_t sentNow : {kRuns - 2, 0})
    {
        const history::SyncOutcome o = history::pushPending(local, s);
        EXPECT_FALSE(o.ok());
        EXPECT_NE(o.error.find("2 runs were refused by the server"), std::string::npos) << o.error;
        EXPECT_NE(o.error.find("line_rule"), std::string::npos) << o.error;
        EXPECT_EQ(o.sent, sentNow);
        EXPECT_EQ(o.refused, 2);
        EXPECT_EQ(o.waiting, 2);
    }
    EXPECT_EQ(onServer("SELECT count(*) FROM runs"), std::to_string(kRuns - 2));

    onServer("ALTER TABLE runs DROP CONSTRAINT line_rule");
    // Only the two held back go now; the 51 are already marked, so they are neither sent nor
    // counted as already there.
    expectOutcome(history::pushPending(local, s), 2, 0, 0);
    EXPECT_EQ(onServer("SELECT count(*), count(DISTINCT run_uuid) FROM runs"),
              std::to_string(kRuns) + "|" + std::to_string(kRuns));
}

} // namespace
