// The automatic test from the command line: verdicts as exit codes, reports and history written,
// a communication fault and Ctrl+C ending with the module safe, plans refused before anything
// runs, and the history read back.
#include "CliFixture.h"

#include <filesystem>
#include <fstream>

namespace clitest
{
namespace
{

namespace fs = std::filesystem;

class TestCommand : public CliFixture
{
protected:
    fs::path folder;
    std::string db;

    void SetUp() override
    {
        CliFixture::SetUp();
        folder = fs::path(::testing::TempDir()) /
                 (std::string("vorn7240-test-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        db = (folder / "history.db").string();
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        CliFixture::TearDown();
    }

    Outcome test(const std::string& module, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"--sim", "--json", "--module", module, "test", "--db", db};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    // Measurement stopped, both outputs at 0 V, DOUT 0.
    void expectSafe(int module)
    {
        const auto regs = simulator.registers(module);
        EXPECT_EQ(regs[216], 0);
        EXPECT_EQ(regs[16] | regs[17] << 8, 32768);
        EXPECT_EQ(regs[18] | regs[19] << 8, 32768);
        EXPECT_EQ(simulator.doutLatch(module), 0);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path p = folder / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

struct VerdictCase
{
    const char* module;
    int module_index;
    const char* verdict;
    int code;
};

TEST_F(TestCommand, VerdictBecomesTheExitCode)
{
    const VerdictCase cases[] = {
        {"312345", 0, "PASS", cli::kExitSuccess}, // healthy VORN-7241
        {"307731", 1, "PASS", cli::kExitSuccess}, // VORN-7240: its output steps are skipped
        {"318808", 2, "FAIL", cli::kExitFail},    // DIN5 stuck low, AOUT1 gain 3 % short
    };
    for (const VerdictCase& c : cases)
    {
        const Outcome r = test(c.module);
        EXPECT_EQ(r.code, c.code) << c.module << r.err;
        const nlohmann::json j = r.json();
        EXPECT_EQ(j["verdict"], c.verdict) << c.module;
        EXPECT_EQ(j["format"], "vorn7240-test-report");
        EXPECT_EQ(j["module"]["usb_serial"], std::string(c.module) + "A");
        EXPECT_EQ(j["outputs"]["history"]["database"], db);
        EXPECT_TRUE(j["outputs"]["problems"].empty());
        expectSafe(c.module_index);
    }
    // The defective module fails exactly its own steps.
    const nlohmann::json j = test("318808").json();
    std::vector<std::string> failed;
    for (const auto& s : j["steps"])
        if (s["verdict"] == "FAIL")
            failed.push_back(s["id"]);
    EXPECT_EQ(failed, (std::vector<std::string>{"aout1-ain3", "dout-din"}));
}

TEST_F(TestCommand, HumanOutputListsEveryStepAndTheResult)
{
    environment.stderrIsTerminal = false;
    Outcome r =
        run({"--sim", "--module", "318808", "test", "--db", db, "--operator", "Nov\u00e1k"});
    EXPECT_EQ(r.code, cli::kExitFail);
    EXPECT_NE(r.out.find("Result: FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAIL   AOUT1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("History: run 1 in " + db), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("[1/"), std::string::npos) << "no progress when stderr is no terminal";

    environment.stderrIsTerminal = true;
    r = run({"--sim", "test", "--db", db});
    EXPECT_EQ(r.code, cli::kExitSuccess);
    EXPECT_NE(r.err.find("[1/"), std::string::npos) << "progress on a terminal";
}

TEST_F(TestCommand, ReportsAreWrittenAndNeverReplaced)
{
    const std::string junit = (folder / "line.xml").string();
    Outcome r = test("312345", {"--report", (folder / "reports").string(), "--junit", junit});
    ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
    const nlohmann::json j = r.json();
    ASSERT_EQ(j["outputs"]["reports"].size(), 3u);
    for (const auto& p : j["outputs"]["reports"])
        EXPECT_TRUE(fs::exists(p.get<std::string>())) << p;
    EXPECT_TRUE(fs::exists(junit));
    EXPECT_EQ(j["outputs"]["junit"], junit);

    // An existing JUnit file stops the test before the module is touched.
    simulator.clearRecords();
    r = test("312345", {"--junit", junit});
    EXPECT_EQ(r.code, cli::kExitUsage);
    EXPECT_NE(r.err.find("refusing to overwrite"), std::string::npos) << r.err;
    EXPECT_TRUE(simulator.requests(0).empty());
}

// The module stops answering in the middle: ERROR with the link's text, exit 4, and the module
// left safe because the link answers again.
TEST_F(TestCommand, CommunicationFaultMidTestGivesFourWithTheOutputsSafe)
{
    simulator.armFault(sim::Fault::NoReply, 150);
    const Outcome r = test("312345");
    EXPECT_EQ(r.code, cli::kExitCommunication) << r.err;
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["verdict"], "ERROR");
    bool found = false;
    for (const auto& s : j["steps"])
        found = found || (s["verdict"] == "ERROR" && s["message"] == "Device response timeout");
    EXPECT_TRUE(found) << j["steps"].dump();
    expectSafe(0);
    EXPECT_FALSE(j["outputs"]["history"].is_null()) << "an ERROR run is kept too";
}

TEST_F(TestCommand, CtrlCStopsBetweenExchangesAndLeavesTheModuleSafe)
{
    VirtualClock::onSleep = [&]
    {
        if (simulator.requests(0).size() > 60)
            stop = true;
    };
    const Outcome r = test("312345", {"--report", folder.string()});
    EXPECT_EQ(r.code, cli::kExitCommunication) << r.err;
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["cancelled"], true);
    expectSafe(0);
    ASSERT_EQ(j["outputs"]["reports"].size(), 3u);
    EXPECT_NE(j["outputs"]["reports"][0].get<std::string>().find("CANCELLED"), std::string::npos);
}

TEST_F(TestCommand, InvalidPlanIsRefusedBeforeAnythingRuns)
{
    const std::string plan = write("bad.json", R"({"version": 1, "name": "x", "steps": [
        {"id": "a", "kind": "analog_input", "title": "t", "input": 0, "expected_v": 0,
         "tolerance_v": -0.01, "range_v": 10, "resolution_bits": 16, "samples": 5}]})");
    Outcome r = test("312345", {"--plan", plan});
    EXPECT_EQ(r.code, cli::kExitUsage);
    EXPECT_NE(r.err.find("invalid plan, nothing runs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tolerance_v"), std::string::npos) << r.err;
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["valid"], false);
    EXPECT_FALSE(j["errors"].empty());
    EXPECT_TRUE(simulator.requests(0).empty());
    EXPECT_FALSE(fs::exists(db)) << "no history was made for a test that never ran";

    r = run({"--json", "plan", "--check", plan});
    EXPECT_EQ(r.code, cli::kExitUsage);
    EXPECT_EQ(r.json()["errors"], j["errors"]);
}

// 200,000 levels of brackets ended the program with a stack overflow; they are a plan's fault
// like any other now, told in a line of its own.
TEST_F(TestCommand, DeeplyNestedPlanIsRefused)
{
    const std::string plan = write("deep.json", R"({"version": )" + std::string(200000, '[') + "1" +
                                                    std::string(200000, ']') + "}");
    for (const Outcome& r : {run({"plan", "--check", plan}), test("312345", {"--plan", plan})})
    {
        EXPECT_EQ(r.code, cli::kExitUsage);
        EXPECT_NE(r.err.find("version[0][0][0]: nested deeper than a plan goes"), std::string::npos)
            << r.err.substr(0, 500);
        EXPECT_LT(r.err.size(), 500u);
    }
    EXPECT_TRUE(simulator.requests(0).empty());
}

TEST_F(TestCommand, DefaultPlanPrintsChecksAndRuns)
{
    Outcome r = run({"plan", "--default"});
    ASSERT_EQ(r.code, 0);
    const nlohmann::json text = nlohmann::json::parse(r.out);
    const std::string plan = write("default.json", r.out);

    r = run({"--json", "plan", "--check", plan});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["valid"], true);
    EXPECT_EQ(r.json()["name"], text["name"]);
    EXPECT_EQ(r.json()["steps"], text["steps"].size());

    // The same plan from the file: the same hash as the built-in one.
    const nlohmann::json builtIn = test("312345").json();
    const nlohmann::json fromFile = test("312345", {"--plan", plan}).json();
    EXPECT_EQ(fromFile["plan"]["hash"], builtIn["plan"]["hash"]);
    EXPECT_EQ(fromFile["verdict"], "PASS");
}

TEST_F(TestCommand, HistoryListsTheLatestFirstAndExports)
{
    ASSERT_EQ(test("312345", {"--operator", "first"}).code, 0);
    ASSERT_EQ(test("318808").code, cli::kExitFail);
    ASSERT_EQ(test("312345", {"--operator", "second"}).code, 0);

    Outcome r = run({"--json", "history", "312345", "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json j = r.json();
    ASSERT_EQ(j["runs"].size(), 2u);
    EXPECT_EQ(j["runs"][0]["operator"], "second");
    EXPECT_EQ(j["runs"][1]["operator"], "first");
    EXPECT_GT(j["runs"][0]["history_id"], j["runs"][1]["history_id"]);
    EXPECT_EQ(j["runs"][0]["verdict"], "PASS");

    r = run({"history", "312345", "--db", db, "--limit", "1"});
    EXPECT_NE(r.out.find("second"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("first"), std::string::npos) << r.out;

    const std::string csv = (folder / "312345.csv").string();
    r = run({"history", "318808", "--db", db, "--csv", csv});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream f(csv);
    std::string header;
    std::getline(f, header);
    EXPECT_NE(header.find("run_verdict"), std::string::npos) << header;
    r = run({"history", "318808", "--db", db, "--csv", csv});
    EXPECT_EQ(r.code, cli::kExitUsage) << "an export is not replaced unless asked";

    // Nothing stored: no runs, and asking makes no database.
    const std::string none = (folder / "none.db").string();
    r = run({"history", "312345", "--db", none});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("No runs of 312345"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(none));
}

// An export needs a history to export from: without one, or with one that is not a history,
// it is a usage error with its text, and neither a CSV file nor a database is left behind.
TEST_F(TestCommand, HistoryExportWithoutAHistoryLeavesNoFile)
{
    const std::string csv = (folder / "export.csv").string();
    const std::string none = (folder / "none.db").string();
    const std::string garbage = write("garbage.db", std::string(4096, 'x'));
    const struct
    {
        const char* why;
        std::string db;
        const char* text;
    } cases[] = {
        {"no history file", none, "no results history at "},
        {"not a history", garbage, "results history "},
    };
    for (const auto& c : cases)
    {
        for (const bool json : {false, true})
        {
            std::vector<std::string> args = {"history", "312345", "--db", c.db, "--csv", csv};
            if (json)
                args.insert(args.begin(), "--json");
            const Outcome r = run(args);
            EXPECT_EQ(r.code, cli::kExitUsage) << c.why << "\n" << r.out;
            EXPECT_NE(r.err.find(c.text), std::string::npos) << c.why << ": " << r.err;
            EXPECT_FALSE(fs::exists(csv)) << c.why << ": an empty export was left behind";
        }
    }
    EXPECT_FALSE(fs::exists(none)) << "asking made a history";
}

} // namespace
} // namespace clitest
