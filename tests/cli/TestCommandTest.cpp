// The automatic test from the command line: verdicts as exit codes, reports and history written,
// a communication fault and Ctrl+C ending with the module safe, plans refused before anything
// runs, and the history read back.
#include "CliFixture.h"
#include "autotest/Plan.h"
#include "support/SchemaCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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

    // The texts of the JSON reports in a folder, in the order of their names.
    static std::vector<std::string> jsonReports(const fs::path& dir)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".json")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> texts;
        for (const fs::path& p : files)
        {
            std::ifstream f(p, std::ios::binary);
            std::ostringstream text;
            text << f.rdbuf();
            texts.push_back(text.str());
        }
        return texts;
    }

    static std::vector<nlohmann::json> reportsIn(const fs::path& dir)
    {
        std::vector<nlohmann::json> out;
        for (const std::string& t : jsonReports(dir))
            out.push_back(nlohmann::json::parse(t));
        return out;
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
    EXPECT_EQ(reportsIn(folder / "reports").size(), 1u);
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
    simulator.armFault(sim::Fault::NoReply, 60);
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
    // Ctrl-C in the middle of the run, raised from the module's side of the link (the run's
    // waits are all filled with exchanges, so no sleep comes to raise it from).
    simulator.setActivityHook(
        [&]
        {
            if (!stop && simulator.requests(0).size() > 60)
                stop = true;
        });
    const Outcome r = test("312345", {"--report", folder.string()});
    simulator.setActivityHook(nullptr);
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

// Where and on what the run was made goes into its record, the reports and the history; the
// attempt counts the module's runs before it.
TEST_F(TestCommand, StationFixtureLotAndAttemptAreRecorded)
{
    const fs::path reports = folder / "reports";
    const std::vector<std::string> options = {"--station", "linka-2",  "--fixture",
                                              "ADP-7",     "--lot",    "Z-2026-0412",
                                              "--raw",     "--report", reports.string()};
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        const Outcome r = test("312345", options);
        ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
        const nlohmann::json j = r.json();
        EXPECT_EQ(j["station"], "linka-2");
        EXPECT_EQ(j["fixture"], "ADP-7");
        EXPECT_EQ(j["lot"], "Z-2026-0412");
        EXPECT_EQ(j["attempt"], attempt);
    }
    const std::vector<nlohmann::json> written = reportsIn(reports);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0]["run_uuid"], written[1]["run_uuid"]);

    // Without --station the host name stands there; the other module's attempt is its own.
    const nlohmann::json other = test("318808").json();
    EXPECT_FALSE(other["station"].get<std::string>().empty());
    EXPECT_EQ(other["attempt"], 1);
    EXPECT_EQ(other["fixture"], "");

    const Outcome listed = run({"history", "312345", "--db", db, "--details"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("attempt 2, station linka-2, fixture ADP-7, lot Z-2026-0412"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("run " + written[0]["run_uuid"].get<std::string>()),
              std::string::npos);
    EXPECT_NE(listed.out.find("PASS   "), std::string::npos) << "--details lists the steps";

    const std::string csv = (folder / "312345.csv").string();
    ASSERT_EQ(run({"history", "312345", "--db", db, "--csv", csv}).code, 0);
    std::ifstream f(csv);
    std::string header;
    std::string row;
    std::getline(f, header);
    std::getline(f, row);
    for (const char* name :
         {"run_uuid", "fixture", "lot", "attempt", "measurement_id", "limit_kind", "safe_state"})
        EXPECT_NE(header.find(name), std::string::npos) << name;
    EXPECT_NE(row.find(",ADP-7,Z-2026-0412,"), std::string::npos) << row;
}

struct PlanCase
{
    const char* why;
    std::string plan;
    int code;
    const char* text; // on stdout for a run, on stderr for a refusal
};

// --plan takes a built-in plan's key or a file; a plan that judges nothing on the module
// (a VORN-7240 on output loopbacks only) is NOT_JUDGED, exit 5, never a PASS.
TEST_F(TestCommand, PlanByKeyOrFileAndNothingJudged)
{
    nlohmann::json loopbacks = nlohmann::json::parse(autotest::defaultPlanText());
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& step : loopbacks["steps"])
        if (step["kind"] == "analog_loopback")
            kept.push_back(step);
    ASSERT_FALSE(kept.empty());
    loopbacks["steps"] = kept;
    const std::string outputsOnly = write("outputs-only.json", loopbacks.dump());

    const PlanCase cases[] = {
        {"built-in key", "standardni", cli::kExitSuccess, "Result: PASS"},
        {"file judging nothing", outputsOnly, cli::kExitNotJudged,
         "Result: NOT_JUDGED (nothing was judged"},
        {"neither", (folder / "no-such-plan").string(), cli::kExitUsage, "cannot read the plan"},
    };
    for (const PlanCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const Outcome r =
            run({"--sim", "--module", "307731", "test", "--db", db, "--plan", c.plan});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE((c.code == cli::kExitUsage ? r.err : r.out).find(c.text), std::string::npos)
            << r.out << r.err;
    }
    // The window's tab and the history see the same verdict.
    const nlohmann::json h = run({"--json", "history", "307731", "--db", db}).json();
    ASSERT_EQ(h["runs"].size(), 2u);
    EXPECT_EQ(h["runs"][0]["verdict"], "NOT_JUDGED");
}

// Every step passed, but the module went away before it was left safe: no clean PASS on the
// terminal, in the exit code, the reports or the history.
TEST_F(TestCommand, SafeStateFailureIsNoCleanPass)
{
    ASSERT_EQ(test("312345").code, cli::kExitSuccess);
    const std::size_t requests = simulator.requests(0).size();
    ASSERT_GT(requests, 1u);
    simulator.clearRecords();
    // The last request of a run is the safe state's last write.
    simulator.armFault(sim::Fault::Unplug, static_cast<unsigned>(requests - 1));
    environment.stderrIsTerminal = false;
    const fs::path reports = folder / "reports";
    const Outcome r =
        run({"--sim", "--module", "312345", "test", "--db", db, "--report", reports.string()});
    EXPECT_EQ(r.code, cli::kExitCommunication) << r.out << r.err;
    EXPECT_EQ(r.out.find("Result: PASS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Result: ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("could not be left in its safe state: "), std::string::npos) << r.out;
    const std::vector<nlohmann::json> written = reportsIn(reports);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["safe_state"]["reached"], false);
    EXPECT_EQ(written[0]["verdict"], "ERROR");
    for (const auto& s : written[0]["steps"])
        EXPECT_NE(s["verdict"], "FAIL") << s["id"];
    const nlohmann::json h = run({"--json", "history", "312345", "--db", db}).json();
    ASSERT_EQ(h["runs"].size(), 2u);
    EXPECT_EQ(h["runs"][0]["safe_state"]["reached"], false);
    EXPECT_EQ(h["runs"][0]["verdict"], "ERROR");
}

// Every report the program writes, whatever became of the run, is one the published schema
// accepts: a healthy, a defective and a skipping module, a cancelled run and one that judged
// nothing, with every option of the record given.
TEST_F(TestCommand, EveryWrittenReportMatchesTheSchema)
{
    const fs::path reports = folder / "reports";
    nlohmann::json loopbacks = nlohmann::json::parse(autotest::defaultPlanText());
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& step : loopbacks["steps"])
        if (step["kind"] == "analog_loopback")
            kept.push_back(step);
    loopbacks["steps"] = kept;
    const std::string outputsOnly = write("outputs-only.json", loopbacks.dump());
    const std::vector<std::string> record = {"--report",  reports.string(), "--station", "L-1",
                                             "--fixture", "ADP-7",          "--lot",     "Z-1",
                                             "--raw"};
    const std::vector<std::vector<std::string>> runs = {
        {"312345"}, {"318808"}, {"307731"}, {"307731", "--plan", outputsOnly}};
    for (const auto& args : runs)
    {
        std::vector<std::string> more(args.begin() + 1, args.end());
        more.insert(more.end(), record.begin(), record.end());
        test(args[0], more);
    }
    // And a cancelled one.
    simulator.setActivityHook(
        [&]
        {
            if (!stop && simulator.requests(0).size() > 60)
                stop = true;
        });
    const Outcome cancelled = test("312345", record);
    simulator.setActivityHook(nullptr);
    EXPECT_TRUE(cancelled.json()["cancelled"].get<bool>());
    const std::vector<std::string> written = jsonReports(reports);
    EXPECT_EQ(written.size(), runs.size() + 1);
    // --raw keeps every sample behind a mean: as many as the plan takes.
    bool rawSeen = false;
    for (const std::string& text : written)
    {
        const nlohmann::json report = nlohmann::json::parse(text);
        for (const auto& step : report["steps"])
            for (const auto& m : step["measurements"])
                if (m["id"].get<std::string>().ends_with(".mean") && m["verdict"] != "ERROR")
                {
                    EXPECT_GE(m["raw"].size(), 5u) << m["id"];
                    rawSeen = true;
                }
    }
    EXPECT_TRUE(rawSeen);
    schemacheck::expectValidReports(written);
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
