// Runs the command line in-process against a simulator (the modules on the standard test adapter,
// as --sim has them), on a virtual clock whose sleeps advance it at once, and checks afterwards
// that every run left the link closed and used it properly.
#pragma once

#include "cli/Cli.h"
#include "link/D2XX.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace clitest
{

// Every reading of the tick moves the clock on by one millisecond, so busy waits end; a sleep
// moves it on by its length and then lets the test look (at a file being written, say).
struct VirtualClock
{
    static inline std::atomic<std::uint32_t> now{0};
    static inline std::function<void()> onSleep;
    static std::uint32_t tick() { return now.fetch_add(1); }
    static void sleep(std::uint32_t ms)
    {
        now += ms;
        if (onSleep)
            onSleep();
    }
    // 2026-12-17 05:19:36 UTC when a test starts.
    static std::int64_t wallClock() { return 1797484776000 + now.load() - 1000; }
};

struct Outcome
{
    int code = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const { return nlohmann::json::parse(out); }
};

class CliFixture : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    cli::Environment environment;
    std::atomic<bool> stop{false};

    void SetUp() override
    {
        VirtualClock::now = 1000;
        VirtualClock::onSleep = nullptr;
        Cas_Zdroj = &VirtualClock::tick;
        Cas_ZdrojSpanku = &VirtualClock::sleep;
        Cas_ZdrojCasu = &VirtualClock::wallClock;
        Sekvence = 0;
        HandleFTDI = nullptr;
        VORNLKX_Data = TVORNLKX{};
        simulator.loadAdapterSet();
        environment.simulator = &simulator;
        environment.stopRequested = &stop;
        // Without --sim: no library unless a test provides one.
        environment.loadLibrary = [] { return false; };
        environment.unloadLibrary = [] { D2XX = &D2XX_Nedostupna; };
    }

    void TearDown() override
    {
        VirtualClock::onSleep = nullptr;
        EXPECT_EQ(simulator.openHandles(), 0) << "a run left the module open";
        EXPECT_TRUE(simulator.overlaps().empty());
        EXPECT_TRUE(simulator.closedHandleCalls().empty());
        EXPECT_EQ(D2XX, &D2XX_Nedostupna) << "a run left its D2XX provider installed";
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovySpanek();
        Cas_ObnovitSystemovyCas();
    }

    Outcome run(const std::vector<std::string>& args)
    {
        std::vector<const char*> argv = {"vorn7240"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out;
        std::ostringstream err;
        Outcome r;
        r.code = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, environment);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

} // namespace clitest
