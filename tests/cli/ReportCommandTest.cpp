// The report and the limits from the command line, over a history that simulated tests wrote:
// the files written and never replaced, the failures with their exit codes, and limits proposed
// from the passed runs that make a plan the next test runs on.
#include "CliFixture.h"
#include "autotest/Plan.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace clitest
{
namespace
{

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so two reads can be compared exactly. A file that
// cannot be opened gives an empty string, not a failure, so only the caller's expectations notice
// it.
std::string readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class ReportCommand : public CliFixture
{
protected:
    fs::path folder;
    std::string db;

    void SetUp() override
    {
        CliFixture::SetUp();
        // The running test's name is part of the path, so each test has its own folder and its own
        // history.
        folder = fs::path(::testing::TempDir()) /
                 (std::string("vorn7240-report-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left; old runs in the history would
        // upset the exact counts the tests expect.
        fs::remove_all(folder);
        fs::create_directories(folder);
        db = (folder / "history.db").string();
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        CliFixture::TearDown();
    }

    // Healthy runs of the VORN-7241 and one of the defective one.
    void test(int healthyRuns)
    {
        // An ASSERT here leaves only this helper, not the test that called it, which goes on with
        // a shorter history.
        for (int i = 0; i < healthyRuns; ++i)
            ASSERT_EQ(run({"--sim", "--module", "312345", "test", "--db", db}).code, 0);
        // Exit code 1 is the expected FAIL verdict. The history ends up with healthyRuns + 1 runs,
        // so test(0) still creates the database.
        ASSERT_EQ(run({"--sim", "--module", "318808", "test", "--db", db}).code, 1);
    }
};

TEST_F(ReportCommand, WritesThePageAndTheFiguresAndNeverReplacesAFile)
{
    test(2);
    const std::string html = (folder / "report.html").string();
    const std::string csv = (folder / "report.csv").string();
    Outcome r = run({"--json", "report", "--db", db, "--html", html, "--csv", csv});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto doc = r.json();
    // Two healthy runs and one defective make three runs, on two modules.
    EXPECT_EQ(doc["runs"], 3);
    EXPECT_EQ(doc["units"], 2);
    ASSERT_EQ(doc["days"].size(), 1U);
    // The yield counts modules, not runs: one of two passed, although two of the three runs did.
    EXPECT_EQ(doc["days"][0]["first_pass_yield"]["passed"], 1);
    EXPECT_EQ(doc["days"][0]["first_pass_yield"]["total"], 2);
    EXPECT_FALSE(doc["measurements"].empty());
    EXPECT_FALSE(doc["failing_measurements"].empty()) << "the defective module's failures";
    const std::string page = readFile(html);
    EXPECT_NE(page.find("Výtěžnost"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(readFile(csv).find("day,"), std::string::npos);

    r = run({"report", "--db", db, "--html", html});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos);
    EXPECT_EQ(readFile(html), page) << "left as it was";
    EXPECT_EQ(run({"report", "--db", db, "--html", html, "--overwrite"}).code, 0);

    // A period without runs is an answer, not an error, so the exit code stays 0.
    r = run({"report", "--db", db, "--since", "2030-01-01"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("No runs"), std::string::npos);
}

TEST_F(ReportCommand, RefusesWhatCannotBeRead)
{
    const std::string html = (folder / "never.html").string();
    struct Case
    {
        std::vector<std::string> args;
        const char* words;
    };
    // Each case pairs the arguments with a word that stderr must contain, so a refusal for some
    // other reason does not count.
    const Case cases[] = {
        {{"report", "--db", (folder / "none.db").string(), "--html", html}, "neexistuje"},
        {{"report", "--db", db, "--since", "17.12.2026", "--html", html}, "--since"},
        {{"report", "--db", db, "--since", "2026-12-18", "--until", "2026-12-17"}, "--until"},
        {{"limits", "--db", (folder / "none.db").string()}, "--from-history"},
    };
    // The history has to exist for the date cases, or a missing database could be what gets
    // refused.
    test(0);
    for (const Case& c : cases)
    {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.words;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(html));
    EXPECT_FALSE(fs::exists(folder / "none.db")) << "reading makes no history";
}

TEST_F(ReportCommand, LimitsFromThePassedRunsMakeAPlanTheNextTestRuns)
{
    test(3);
    const std::string plan = (folder / "narrowed.json").string();
    Outcome r =
        run({"--json", "limits", "--from-history", "--db", db, "--k", "4", "--output", plan});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto doc = r.json();
    ASSERT_FALSE(doc["measurements"].empty());
    int proposed = 0;
    for (const auto& m : doc["measurements"])
    {
        // Four runs are stored, but the defective one failed and must not widen the sample, hence
        // 3.
        EXPECT_EQ(m["n"], 3) << "the passed runs only: " << m["id"];
        if (m["proposed"].is_null())
            continue;
        ++proposed;
        const auto& now = m["current"];
        const auto& then = m["proposed"];
        // Limits may only tighten: with a current low of -0.01, a proposed -0.004 is accepted and
        // -0.02 is not. A null side has no limit to compare with.
        if (!now["low"].is_null())
        {
            EXPECT_GE(then["low"].get<double>(), now["low"].get<double>()) << m["id"];
        }
        if (!now["high"].is_null())
        {
            EXPECT_LE(then["high"].get<double>(), now["high"].get<double>()) << m["id"];
        }
    }
    // Without this, the loop would pass even if every proposal were null.
    EXPECT_GT(proposed, 0);

    const autotest::PlanParse parsed = autotest::parsePlan(readFile(plan));
    // Must stop the test here, since the plan is dereferenced below.
    ASSERT_TRUE(parsed.plan) << (parsed.errors.empty() ? "" : parsed.errors.front());
    EXPECT_FALSE(parsed.plan->narrowedLimits.empty());
    EXPECT_EQ(parsed.plan->name, autotest::defaultPlan().name);

    // A second proposal never replaces the first file.
    r = run({"limits", "--from-history", "--db", db, "--output", plan});
    EXPECT_EQ(r.code, 2);
    // An equal hash shows that the refused command left the plan in the file unchanged.
    EXPECT_EQ(autotest::parsePlan(readFile(plan)).plan->hash, parsed.plan->hash);

    // The healthy module still passes the narrowed plan.
    r = run({"--sim", "--module", "312345", "test", "--db", db, "--plan", plan});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

} // namespace
} // namespace clitest
