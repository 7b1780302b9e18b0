// The results server itself: a run pushed comes back as it went, a repeated push inserts nothing,
// the schema is made and migrated by version, the station's role may insert and read but not
// change, and bad addresses and logins are refused with libpq's words.
#include "history/Server.h"
#include "support/PgServer.h"
#include "support/RunFixtures.h"

#include "../history/HistoryTestBed.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{

const testing::Environment* const kServer =
    testing::AddGlobalTestEnvironment(new pgtest::PgEnvironment); // NOLINT: gtest owns it

pgtest::PgServer& server()
{
    return *pgtest::theServer();
}

// A database of its own for each test, its schema made by its owner.
class ServerStore : public testing::Test
{
protected:
    void SetUp() override
    {
        database = server().freshDatabase();
        auto owner = history::Server::connect(server().adminAddress(database));
        ASSERT_TRUE(owner.ok()) << owner.error;
    }

    history::Server station() const
    {
        auto s = history::Server::connect(server().stationAddress(database));
        EXPECT_TRUE(s.ok()) << s.error;
        return s.ok() ? std::move(*s.value) : history::Server{};
    }

    std::string count(const std::string& sql) const
    {
        std::string out;
        EXPECT_TRUE(server().admin(sql, database, &out)) << out;
        return out;
    }

    std::string database;
};

TEST_F(ServerStore, RunComesBackAsPushedAndARepeatInsertsNothing)
{
    const std::vector<std::pair<const char*, autotest::RunResult>> runs = {
        {"healthy", fixtures::healthyRun()},
        {"fail", historytest::at(fixtures::failRun(), std::chrono::minutes(1))},
        {"raw samples", historytest::at(fixtures::rawRun(), std::chrono::minutes(2))},
        {"safe state failed",
         historytest::at(fixtures::safeStateFailedRun(), std::chrono::minutes(3))},
        {"quotes and SQL", historytest::at(fixtures::runWithText("x'); DROP TABLE runs; --\"?1 $1"),
                                           std::chrono::minutes(4))},
        {"empty texts", historytest::at(fixtures::runWithText(""), std::chrono::minutes(5))},
    };
    history::Server s = station();
    for (const auto& item : runs)
    {
        const char* name = item.first;
        autotest::RunResult run = item.second;
        SCOPED_TRACE(name);
        // The first text under a plan's hash stays: each case's plan is another plan.
        run.planHash = std::string("plan-") + name;
        auto first = s.push(run);
        ASSERT_TRUE(first.ok()) << first.error;
        EXPECT_EQ(*first.value, history::Pushed::Inserted);
        auto again = s.push(run);
        ASSERT_TRUE(again.ok()) << again.error;
        EXPECT_EQ(*again.value, history::Pushed::AlreadyThere);

        const std::string serial = run.module.usbSerial;
        auto read = s.runsBySerial(serial, 0);
        ASSERT_TRUE(read.ok()) << read.error;
        const auto found = std::find_if(read.value->begin(), read.value->end(),
                                        [&](const auto& r) { return r.run.runId == run.runId; });
        ASSERT_NE(found, read.value->end());
        historytest::expectSameRun(run, found->run);
    }
    EXPECT_EQ(count("SELECT count(*) FROM runs"), std::to_string(runs.size()));
    // Every plan but the empty one, whose text is not kept.
    EXPECT_EQ(count("SELECT count(*) FROM plans"), std::to_string(runs.size() - 1));
}

TEST_F(ServerStore, ReadsOneModuleLatestFirstWithinTheLimit)
{
    history::Server s = station();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(s.push(historytest::at(fixtures::healthyRun(), std::chrono::minutes(i))).ok());
    }
    ASSERT_TRUE(s.push(fixtures::vorn7240Run()).ok());
    auto latest = s.runsBySerial("312345", 2);
    ASSERT_TRUE(latest.ok()) << latest.error;
    ASSERT_EQ(latest.value->size(), 2u);
    EXPECT_EQ(latest.value->at(0).run.start, fixtures::startTime() + std::chrono::minutes(3));
    EXPECT_EQ(latest.value->at(1).run.start, fixtures::startTime() + std::chrono::minutes(2));
    auto none = s.runsBySerial("999999", 0);
    ASSERT_TRUE(none.ok()) << none.error;
    EXPECT_TRUE(none.value->empty());
}

TEST_F(ServerStore, AnswersSharedQueriesWithBoundValuesAndNeverWrites)
{
    history::Server s = station();
    ASSERT_TRUE(s.push(fixtures::healthyRun()).ok());
    ASSERT_TRUE(s.push(historytest::at(fixtures::failRun(), std::chrono::minutes(1))).ok());

    auto rows = s.query("SELECT verdict, count(*), sum(duration_ms) / 1000.0, max(lot) FROM runs "
                        "WHERE start_ms >= ?1 AND station <> ?2 GROUP BY verdict ORDER BY verdict",
                        {std::int64_t{0}, std::string("'?2")});
    ASSERT_TRUE(rows.ok()) << rows.error;
    ASSERT_EQ(rows.value->size(), 2u);
    EXPECT_EQ(rows.value->at(0)[0], history::Value(std::string("FAIL")));
    EXPECT_EQ(rows.value->at(0)[1], history::Value(std::int64_t{1}));
    EXPECT_TRUE(std::holds_alternative<double>(rows.value->at(0)[2]));
    EXPECT_EQ(rows.value->at(1)[0], history::Value(std::string("PASS")));

    const auto nulls = s.query("SELECT CAST(?1 AS bigint), ?2", {std::monostate{}, 2.5});
    ASSERT_TRUE(nulls.ok()) << nulls.error;
    EXPECT_EQ(nulls.value->at(0)[0], history::Value(std::monostate{}));
    EXPECT_EQ(nulls.value->at(0)[1], history::Value(2.5));

    const auto write = s.query("DELETE FROM plans", {});
    EXPECT_FALSE(write.ok());
    const auto wrong = s.query("SELECT no_such_column FROM runs", {});
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error.find("no_such_column"), std::string::npos) << wrong.error;
    // The connection stays usable after a refused query.
    EXPECT_TRUE(s.query("SELECT 1", {}).ok());
    EXPECT_EQ(count("SELECT count(*) FROM plans"), "1");
}

TEST_F(ServerStore, RolesMayDoWhatTheyAreForAndNothingMore)
{
    ASSERT_TRUE(station().push(fixtures::healthyRun()).ok());
    struct Case
    {
        const char* sql;
        bool station; // allowed to the station role
        bool reader;  // allowed to the reader role
    };
    const std::vector<Case> cases = {
        {"SELECT count(*) FROM measurements", true, true},
        {"INSERT INTO plans (hash, name, text) VALUES ('h', 'n', 't')", true, false},
        {"DELETE FROM runs", false, false},
        {"DELETE FROM measurements", false, false},
        {"UPDATE runs SET verdict = 'PASS'", false, false},
        {"UPDATE schema_version SET version = 1", false, false},
        {"TRUNCATE steps", false, false},
        {"DROP TABLE plans", false, false},
        {"CREATE TABLE mine (x integer)", false, false},
        {"INSERT INTO schema_version (version) VALUES (9)", false, false},
        {"INSERT INTO store_identity (single, id) VALUES (false, 'x')", false, false},
    };
    for (const bool asStation : {true, false})
    {
        const std::string address =
            asStation ? server().stationAddress(database) : server().readerAddress(database);
        const std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(address.c_str()),
                                                             &PQfinish);
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::string(asStation ? "station: " : "reader: ") + k.sql);
            const std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), k.sql), &PQclear);
            const bool allowed = asStation ? k.station : k.reader;
            EXPECT_EQ(PQresultStatus(r.get()) != PGRES_FATAL_ERROR, allowed)
                << PQresultErrorMessage(r.get());
        }
    }
    EXPECT_EQ(count("SELECT count(*) FROM runs"), "1");
    EXPECT_EQ(count("SELECT version FROM schema_version"),
              std::to_string(history::kServerSchemaVersion));
}

// Version 1 of the server's schema as released, with one run in it.
constexpr const char* kServerVersion1Rows = R"sql(
INSERT INTO runs (run_uuid, serial, usb_serial, module_type, firmware, fpga, start_ms, start_utc,
                  start_local, duration_ms, station, operator, plan_name, plan_hash, tool_version,
                  verdict, cancelled)
VALUES ('0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b', '307731', '307731A', 'VORN-7240', 'uP', 'FPGA',
        1797400000000, '2026-12-16T06:06:40Z', '2026-12-16T07:06:40+01:00', 3800, 'zkusebna-1',
        'Petr Svoboda', 'Standardní adaptér', 'ab12', '0.9.0', 'FAIL', 0);
)sql";

TEST(ServerSchema, OlderVersionIsMigratedByItsOwnerAndRefusedToAStation)
{
    struct Older
    {
        int version;
        const char* takeBack; // the current schema back to that version
    };
    const std::array<Older, 2> older{{
        // Version 1 lacks the index on the runs' start that version 2 adds; the index by
        // measurement id that version 2 adds, version 3 drops.
        {1, "DROP INDEX runs_by_start"},
        {2, "CREATE INDEX measurements_by_id ON measurements (measurement_id)"},
    }};
    // The tables' indexes as a schema made now has them.
    const char* const indexes = "SELECT string_agg(indexname, ',' ORDER BY indexname) FROM "
                                "pg_indexes WHERE schemaname = 'public'";
    const std::string fresh = server().freshDatabase();
    ASSERT_TRUE(history::Server::connect(server().adminAddress(fresh)).ok());
    std::string current;
    ASSERT_TRUE(server().admin(indexes, fresh, &current));
    EXPECT_NE(current.find("runs_by_start"), std::string::npos) << current;
    EXPECT_EQ(current.find("measurements_by_id"), std::string::npos) << current;

    for (const Older& o : older)
    {
        const std::string number = std::to_string(o.version);
        SCOPED_TRACE("version " + number);
        const std::string db = server().freshDatabase();
        ASSERT_TRUE(history::Server::connect(server().adminAddress(db)).ok());
        ASSERT_TRUE(server().admin(
            std::string(o.takeBack) + "; UPDATE schema_version SET version = " + number, db));
        ASSERT_TRUE(server().admin(kServerVersion1Rows, db));

        const auto refused = history::Server::connect(server().stationAddress(db));
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error.find("verzi " + number), std::string::npos) << refused.error;
        std::string version;
        ASSERT_TRUE(server().admin("SELECT version FROM schema_version", db, &version));
        EXPECT_EQ(version, number);

        auto owner = history::Server::connect(server().adminAddress(db));
        ASSERT_TRUE(owner.ok()) << owner.error;
        EXPECT_EQ(owner.value->schemaVersion(), history::kServerSchemaVersion);
        std::string migrated;
        ASSERT_TRUE(server().admin(indexes, db, &migrated));
        EXPECT_EQ(migrated, current);
        auto kept = owner.value->runsBySerial("307731", 0);
        ASSERT_TRUE(kept.ok()) << kept.error;
        ASSERT_EQ(kept.value->size(), 1u);
        EXPECT_EQ(kept.value->at(0).run.operatorName, "Petr Svoboda");
        EXPECT_TRUE(kept.value->at(0).run.safeState); // not recorded then: reads as reached
    }
}

TEST(ServerSchema, NewerVersionIsRefusedUntouched)
{
    const std::string db = server().freshDatabase();
    ASSERT_TRUE(history::Server::connect(server().adminAddress(db)).ok());
    const std::string newer = std::to_string(history::kServerSchemaVersion + 1);
    ASSERT_TRUE(server().admin("UPDATE schema_version SET version = " + newer, db));
    const auto refused = history::Server::connect(server().adminAddress(db));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("verzi " + newer), std::string::npos) << refused.error;
    std::string version;
    ASSERT_TRUE(server().admin("SELECT version FROM schema_version", db, &version));
    EXPECT_EQ(version, newer);
}

TEST(ServerSchema, EachStoreHasItsOwnIdentity)
{
    const std::string a = server().freshDatabase();
    const std::string b = server().freshDatabase();
    auto first = history::Server::connect(server().adminAddress(a));
    auto again = history::Server::connect(server().adminAddress(a));
    auto other = history::Server::connect(server().adminAddress(b));
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    EXPECT_EQ(first.value->identity().size(), 36u);
    EXPECT_EQ(first.value->identity(), again.value->identity());
    EXPECT_NE(first.value->identity(), other.value->identity());
}

TEST(ServerAddress, RefusedAddressesAndLoginsSayWhy)
{
    struct Case
    {
        const char* name;
        std::string address;
        const char* expected; // part of the text
    };
    const std::vector<Case> cases = {
        {"typo in a key", "hots=/tmp dbname=vorn", "invalid connection option \"hots\""},
        {"broken URI", "postgresql://[::1", "postgresql://[::1"},
        {"password in the settings", "host=/tmp password=secret", "~/.pgpass"},
        {"password in the URI", "postgresql://station:secret@localhost/vorn", "~/.pgpass"},
        {"wrong password", server().wrongPasswordAddress(), "password authentication failed"},
        {"unknown database", server().stationAddress("no_such_db"), "no_such_db"},
        {"nobody listening",
         "host=" + (server().socketDir() / "elsewhere").string() + " dbname=vorn", "elsewhere"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = history::Server::connect(c.address);
        ASSERT_FALSE(s.ok());
        EXPECT_NE(s.error.find(c.expected), std::string::npos) << s.error;
        EXPECT_EQ(s.error.find("secret"), std::string::npos) << s.error;
    }
}

TEST(ServerAddress, DescriptionNeverCarriesThePassword)
{
    ASSERT_TRUE(history::Server::connect(server().adminAddress()).ok());
    auto s = history::Server::connect(server().stationAddress());
    ASSERT_TRUE(s.ok()) << s.error;
    const std::string d = s.value->describe();
    EXPECT_NE(d.find("user=station"), std::string::npos) << d;
    EXPECT_NE(d.find("dbname=vorn"), std::string::npos) << d;
    EXPECT_EQ(d.find(pgtest::PgServer::kStationPassword), std::string::npos) << d;
}

TEST(ServerAddress, TellsServersFromFiles)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"postgresql://db.line1/vorn", true},
        {"postgres://db/vorn", true},
        {"service=line1", true},
        {"host=db dbname=vorn", true},
        {"/var/lib/vorn/history.db", false},
        {"history.db", false},
        {"C:\\data\\history.db", false},
        {"", false},
    };
    for (const auto& [text, isServer] : cases)
    {
        EXPECT_EQ(history::isServerAddress(text), isServer) << text;
    }
}

TEST(ServerQueryText, ParametersBecomeDollarsOutsideQuotes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT ?1, ?2", "SELECT $1, $2"},
        {"WHERE a = '?1' AND b = ?1", "WHERE a = '?1' AND b = $1"},
        {"WHERE \"odd?col\" = ?3", "WHERE \"odd?col\" = $3"},
        {"WHERE a = 'it''s ?' OR b = ?2", "WHERE a = 'it''s ?' OR b = $2"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(history::dollarParameters(in), out) << in;
    }
}

} // namespace
