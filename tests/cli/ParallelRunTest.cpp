// The test of several modules at once, through the real program on the simulator's eight-fixture
// bench set: every module's verdict its own, one history run and one report per module, the
// worst exit code, and Ctrl+C ending every module's run with the module left safe. Each run
// waits on the programs' pipes and exits, never on time.
#include "history/History.h"
#include "platform/Process.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;

struct Finished
{
    int code = -1;
    std::string out;
    std::string err;
    json doc() const { return json::parse(out); }
};

// Reads the program's pipes to their end; `onProgress` sees each progress line as it comes.
Finished finish(proces::Child& c, const std::function<void(const json&)>& onProgress = {})
{
    Finished f;
    std::string progress;
    for (;;)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<int*, std::string*>> owners;
        for (auto [fd, text] : {std::pair{&c.out, &f.out}, std::pair{&c.err, &f.err},
                                std::pair{&c.progress, &progress}})
            if (*fd >= 0)
            {
                fds.push_back({*fd, POLLIN, 0});
                owners.emplace_back(fd, text);
            }
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), -1) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            char b[4096];
            const ssize_t n = read(fds[i].fd, b, sizeof b);
            if (n > 0)
                owners[i].second->append(b, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                proces::closeFd(*owners[i].first);
        }
        for (std::size_t end = 0; (end = progress.find('\n')) != std::string::npos;)
        {
            if (onProgress)
                onProgress(json::parse(progress.substr(0, end)));
            progress.erase(0, end + 1);
        }
    }
    f.code = proces::wait(c).code;
    return f;
}

int severity(int code)
{
    static const int order[] = {0, 5, 1,
                                2, 3, 4}; // PASS, NOT_JUDGED, FAIL, usage, no module, ERROR
    return static_cast<int>(std::find(std::begin(order), std::end(order), code) - order);
}

class ParallelRun : public ::testing::Test
{
protected:
    fs::path folder;
    std::string db;

    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 (std::string("vorn7240-parallel-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        db = (folder / "history.db").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    static proces::Child start(const std::vector<std::string>& args)
    {
        auto c = proces::spawn(VORN7240_PROGRAM, args);
        EXPECT_TRUE(c.ok()) << c.error;
        return c.ok() ? *c.value : proces::Child{};
    }

    Finished run(const std::vector<std::string>& args)
    {
        proces::Child c = start(args);
        return finish(c);
    }

    // The history's runs of a module.
    std::vector<history::StoredRun> storedRuns(const std::string& serial) const
    {
        auto h = history::Database::open(db);
        EXPECT_TRUE(h.ok()) << h.error;
        if (!h.ok())
            return {};
        auto runs = h.value->runsBySerial(serial, 0);
        EXPECT_TRUE(runs.ok()) << runs.error;
        return runs.ok() ? *runs.value : std::vector<history::StoredRun>{};
    }

    // Every module of the result is in the history once, under its record's identity.
    void expectOneStoredRunEach(const json& modules) const
    {
        std::set<std::string> ids;
        for (const json& m : modules)
        {
            const std::string serial = m["serial"];
            const auto runs = storedRuns(serial);
            ASSERT_EQ(runs.size(), 1u) << serial;
            EXPECT_EQ(runs[0].run.runId, m["run_uuid"]) << serial;
            ids.insert(runs[0].run.runId);
        }
        EXPECT_EQ(ids.size(), modules.size()) << "a run stored under another's identity";
    }

    static int worstOf(const json& modules)
    {
        int worst = 0;
        for (const json& m : modules)
            if (severity(m["exit_code"]) > severity(worst))
                worst = m["exit_code"];
        return worst;
    }
};

struct Expected
{
    const char* serial;
    const char* verdict;
    const char* failing; // a failing measurement or step the summary must name; "" for none
    bool safe;
};

// Two defective modules and one unplugged mid-run among eight: each verdict is the module's own.
TEST_F(ParallelRun, EightModulesEachWithItsOwnVerdict)
{
    const fs::path reports = folder / "reports";
    const Finished f = run({"--sim", "--sim-set", "bench", "--json", "test", "--all", "--db", db,
                            "--report", reports.string(), "--station", "linka-2"});
    ASSERT_FALSE(f.out.empty()) << f.err;
    const json doc = f.doc();
    const json& summary = doc["summary"]["modules"];

    const Expected expected[] = {
        {"312401", "PASS", "", true},
        {"312402", "PASS", "", true},
        {"307801", "PASS", "", true},
        {"318811", "FAIL", "dout-din.p00", true}, // DIN2 stuck high
        {"312403", "PASS", "", true},
        {"318812", "FAIL", "ain1-ground.mean", true}, // AIN1 dead
        {"312404", "PASS", "", true},
        {"312406", "ERROR", "", false}, // unplugged at its 41st request
    };
    ASSERT_EQ(summary.size(), std::size(expected));
    ASSERT_EQ(sim::Simulator::benchSerials().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const Expected& e = expected[i];
        const json& m = summary[i];
        SCOPED_TRACE(e.serial);
        EXPECT_EQ(m["serial"], e.serial);
        EXPECT_EQ(m["verdict"], e.verdict);
        EXPECT_EQ(m["safe_state"], e.safe);
        EXPECT_EQ(m["cancelled"], false);
        const std::vector<std::string> failing = m["failing"];
        if (*e.failing == '\0')
            EXPECT_TRUE(failing.empty() || std::string(e.verdict) == "ERROR");
        else
            EXPECT_NE(std::ranges::find(failing, e.failing), failing.end());
        EXPECT_EQ(m["error"].is_null(), e.safe) << "a module that failed to run says why";
        // The module's own record, as a single test writes it.
        const json& record = doc["modules"][i];
        EXPECT_EQ(record["module"]["usb_serial"], std::string(e.serial) + "A");
        EXPECT_EQ(record["verdict"], e.verdict);
        EXPECT_EQ(record["station"], "linka-2");
        EXPECT_EQ(record["outputs"]["reports"].size(), 3u);
    }
    EXPECT_EQ(f.code, worstOf(summary));
    EXPECT_EQ(f.code, doc["summary"]["exit_code"]);
    expectOneStoredRunEach(summary);

    std::size_t jsonReports = 0;
    for (const auto& e : fs::directory_iterator(reports))
        jsonReports += e.path().extension() == ".json" ? 1 : 0;
    EXPECT_EQ(jsonReports, std::size(expected));
}

// A module's verdict and findings do not depend on the modules tested beside it.
TEST_F(ParallelRun, VerdictAloneEqualsVerdictBesideOthers)
{
    const Finished together = run({"--sim", "--sim-set", "bench", "--json", "--module", "318811",
                                   "--module", "312401", "--module", "318811", "test", "--db", db});
    const json summary = together.doc()["summary"]["modules"];
    ASSERT_EQ(summary.size(), 2u) << "a module named twice is tested once";
    for (const json& m : summary)
    {
        const std::string serial = m["serial"];
        const Finished alone =
            run({"--sim", "--sim-set", "bench", "--json", "--module", serial, "test", "--db", db});
        const json single = alone.doc();
        EXPECT_EQ(single["verdict"], m["verdict"]) << serial;
        EXPECT_EQ(alone.code, m["exit_code"]) << serial;
        std::vector<std::string> failing;
        for (const json& s : single["steps"])
            for (const json& x : s["measurements"])
                if (x["verdict"] == "FAIL")
                    failing.push_back(x["id"]);
        EXPECT_EQ(failing, m["failing"].get<std::vector<std::string>>()) << serial;
    }
    EXPECT_EQ(together.code, worstOf(summary));
}

// The summary for people: a line per module and the history's count.
TEST_F(ParallelRun, SummaryTableOnTheTerminal)
{
    const Finished f = run({"--sim", "--sim-set", "bench", "--module", "312402", "--module",
                            "318812", "test", "--db", db});
    EXPECT_NE(f.out.find("312402   PASS"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("318812   FAIL"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("ain1-ground.mean"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("History: 2 of 2 runs"), std::string::npos) << f.out;
}

// Ctrl+C once every module's test has begun: every run stops, every module is left safe, and
// every stopped run is in the history. The long reply latency keeps every run far from its end
// (and the module that would be unplugged far from its 41st request) when the signal comes.
TEST_F(ParallelRun, CtrlCStopsEveryModuleSafely)
{
    proces::Child parent =
        start({"--sim", "--sim-set", "bench", "--sim-latency", "300", "--json", "test", "--all",
               "--db", db, "--progress-fd", std::to_string(proces::kProgressFd)});
    std::set<std::string> begun;
    bool interrupted = false;
    const Finished f = finish(parent,
                              [&](const json& p)
                              {
                                  begun.insert(p["serial"].get<std::string>());
                                  if (!interrupted && begun.size() == 8)
                                      interrupted = proces::interrupt(parent);
                              });
    ASSERT_TRUE(interrupted) << f.err;
    const json doc = f.doc();
    const json& summary = doc["summary"]["modules"];
    ASSERT_EQ(summary.size(), 8u);
    for (const json& m : summary)
    {
        SCOPED_TRACE(m["serial"].get<std::string>());
        EXPECT_EQ(m["cancelled"], true);
        EXPECT_EQ(m["safe_state"], true);
        EXPECT_EQ(m["exit_code"], 4); // a stopped test is an ERROR
    }
    EXPECT_EQ(f.code, 4);
    expectOneStoredRunEach(summary);
    for (const json& m : summary)
    {
        const auto runs = storedRuns(m["serial"]);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(runs[0].run.cancelled);
        EXPECT_TRUE(runs[0].run.safeState);
    }
}

} // namespace
