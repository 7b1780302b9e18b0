// The analog-input data logger: rows on disk as they are taken, readings that could not be
// taken on time counted, Ctrl+C and failures ending it with the file intact.
#include "CliFixture.h"

#include "cli/DataLogger.h"
#include "cli/Module.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace clitest
{
namespace
{

// The file's lines without their line ends.
std::vector<std::string> lines(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);)
    {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        r.push_back(l);
    }
    return r;
}

std::size_t rowsOnDisk(const std::string& path)
{
    const std::size_t n = lines(path).size();
    return n > 0 ? n - 1 : 0;
}

// Elapsed milliseconds of each data row (second column).
std::vector<long> elapsedMs(const std::string& path)
{
    std::vector<long> r;
    const std::vector<std::string> all = lines(path);
    for (std::size_t i = 1; i < all.size(); ++i)
    {
        const std::size_t a = all[i].find(',');
        const std::size_t b = all[i].find(',', a + 1);
        r.push_back(std::lround(std::stod(all[i].substr(a + 1, b - a - 1)) * 1000.0));
    }
    return r;
}

class LoggerTest : public CliFixture
{
protected:
    std::string path;

    void SetUp() override
    {
        CliFixture::SetUp();
        path = ::testing::TempDir() + "vorn7240-logger-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        CliFixture::TearDown();
    }

    std::size_t fifoReads() const
    {
        std::size_t n = 0;
        for (const sim::Request& r : simulator.requests(0))
            n += (r.command & 0xF0) == 0x20;
        return n;
    }
};

TEST(Schedule, SlotsAndDueTimes)
{
    const cli::Schedule tenth(100.0, 20);
    EXPECT_EQ(tenth.dueMs(0), 0u);
    EXPECT_EQ(tenth.dueMs(7), 700u);
    const std::pair<std::uint64_t, std::uint64_t> slotOf[] = {{0, 0},   {99, 0},    {100, 1},
                                                              {101, 1}, {1999, 19}, {2000, 20}};
    for (const auto& [ms, slot] : slotOf)
        EXPECT_EQ(tenth.slotAt(ms), slot) << ms;
    EXPECT_TRUE(tenth.contains(19));
    EXPECT_FALSE(tenth.contains(20));

    // A period that is not a whole number of milliseconds does not drift.
    const cli::Schedule third(1000.0 / 3.0, std::nullopt);
    EXPECT_EQ(third.dueMs(1), 334u);
    EXPECT_EQ(third.dueMs(3), 1000u);
    EXPECT_EQ(third.dueMs(3000), 1000000u);
    EXPECT_EQ(third.slotAt(333), 0u);
    EXPECT_EQ(third.slotAt(334), 1u);
    EXPECT_EQ(third.slotAt(999), 2u);
    EXPECT_EQ(third.slotAt(1000), 3u);
    EXPECT_TRUE(third.contains(1u << 30));
}

// At every wait, every reading taken so far is already in the file: a run killed at any moment
// loses at most the reading being taken.
TEST_F(LoggerTest, EveryReadingIsOnDiskBeforeTheNextWait)
{
    std::vector<std::pair<std::size_t, std::size_t>> seen; // rows on disk, readings taken
    VirtualClock::onSleep = [&] { seen.emplace_back(rowsOnDisk(path), fifoReads()); };
    const Outcome r =
        run({"--sim", "--json", "ain", "--csv", path, "--rate", "10", "--duration", "2"});
    ASSERT_EQ(r.code, 0) << r.err;

    ASSERT_GT(seen.size(), 20u);
    for (const auto& [rows, readings] : seen)
        ASSERT_EQ(rows, readings);
    EXPECT_EQ(seen.back().first, 19u);

    const nlohmann::json j = r.json();
    EXPECT_EQ(j["readings"], 20);
    EXPECT_EQ(j["missed"], 0);
    EXPECT_EQ(j["stopped_by_user"], false);
    const std::vector<std::string> all = lines(path);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all[0], "time_utc,elapsed_s,AIN0_V,AIN1_V,AIN2_V,AIN3_V");
    // Every line ends in CR LF, as the history's export does, and nothing doubles the CR.
    std::ifstream raw(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(raw), {}};
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 21);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 21);
    EXPECT_EQ(bytes.find("\r\r"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(all[1].substr(0, 20), "2026-12-17T05:19:36.");
    // On time: each reading within a few milliseconds of its due time.
    const std::vector<long> t = elapsedMs(path);
    for (std::size_t k = 0; k < t.size(); ++k)
    {
        EXPECT_GE(t[k], static_cast<long>(100 * k));
        EXPECT_LT(t[k], static_cast<long>(100 * k + 20));
    }
}

// Round trips longer than the period: slots pass without a reading, and they are counted.
TEST_F(LoggerTest, ReadingsThatCannotBeTakenOnTimeAreCounted)
{
    const std::pair<std::uint32_t, bool> latencies[] = {{5, false}, {40, true}, {300, true}};
    for (const auto& [latency, late] : latencies)
    {
        std::remove(path.c_str());
        simulator.setLatencyMs(latency);
        const Outcome r =
            run({"--sim", "--json", "ain", "--csv", path, "--rate", "10", "--duration", "2"});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json j = r.json();
        const int taken = j["readings"];
        const int missed = j["missed"];
        EXPECT_EQ(taken + missed, 20) << latency;
        EXPECT_EQ(missed > 0, late) << latency;
        EXPECT_EQ(rowsOnDisk(path), static_cast<std::size_t>(taken));

        // Never two readings in one period, and none after the last one.
        const std::vector<long> t = elapsedMs(path);
        for (std::size_t k = 1; k < t.size(); ++k)
            EXPECT_LT(t[k - 1] / 100, t[k] / 100) << latency;
        ASSERT_FALSE(t.empty());
        EXPECT_LT(t.back(), 2000);

        const Outcome human =
            run({"--sim", "ain", "--csv", path, "--rate", "10", "--duration", "1", "--overwrite"});
        EXPECT_NE(human.out.find(" missed (could not be taken on time)"), std::string::npos);
    }
}

TEST_F(LoggerTest, CtrlCEndsCleanlyWithTheFileComplete)
{
    VirtualClock::onSleep = [&]
    {
        if (rowsOnDisk(path) == 5)
            stop = true;
    };
    const Outcome r = run({"--sim", "--json", "ain", "--csv", path, "--rate", "20"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["stopped_by_user"], true);
    EXPECT_EQ(j["readings"], 5);
    EXPECT_EQ(rowsOnDisk(path), 5u);
    EXPECT_EQ(lines(path).back().back() != ',', true);
    EXPECT_EQ(simulator.registers(0)[216], 0) << "the measurement is stopped";
}

TEST_F(LoggerTest, CtrlCWhileAveragingGivesWhatWasTaken)
{
    std::size_t atStop = 0;
    VirtualClock::onSleep = [&]
    {
        if (!stop && fifoReads() >= 3)
        {
            atStop = fifoReads();
            stop = true;
        }
    };
    const Outcome r = run({"--sim", "--json", "ain", "--samples", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["samples"], atStop);
    EXPECT_LT(atStop, 40u);
    EXPECT_NE(r.err.find("stopped by the user"), std::string::npos);
    EXPECT_EQ(simulator.registers(0)[216], 0);
}

TEST_F(LoggerTest, AnExistingFileIsKeptUnlessOverwriteIsGiven)
{
    {
        std::ofstream f(path);
        f << "keep\n";
    }
    Outcome r = run({"--sim", "ain", "--csv", path, "--duration", "1"});
    EXPECT_EQ(r.code, cli::kExitUsage);
    EXPECT_NE(r.err.find("refusing to overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(lines(path), std::vector<std::string>{"keep"});
    EXPECT_TRUE(simulator.requests(0).empty()) << "nothing was sent to the module";

    r = run({"--sim", "ain", "--csv", path, "--duration", "1", "--overwrite"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines(path).at(0).substr(0, 8), "time_utc");
    EXPECT_EQ(rowsOnDisk(path), 10u);

    r = run({"--sim", "ain", "--csv", ::testing::TempDir() + "no/such/folder/x.csv"});
    EXPECT_EQ(r.code, cli::kExitUsage);
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
}

// The module stops answering during the fourth reading: 4 with the link's text, and the three
// rows before it are in the file.
TEST_F(LoggerTest, CommunicationFailureKeepsTheRowsBeforeIt)
{
    constexpr unsigned kBeforeReadings = 5; // hello, stop, configuration, divider, start
    simulator.armFault(sim::Fault::NoReply, kBeforeReadings + 3 * 3);
    const Outcome r = run({"--sim", "ain", "--csv", path, "--rate", "10", "--duration", "2"});
    EXPECT_EQ(r.code, cli::kExitCommunication);
    EXPECT_NE(r.err.find("analog-input capture failed: Device response timeout"), std::string::npos)
        << r.err;
    EXPECT_EQ(rowsOnDisk(path), 3u);
}

// A capture whose size is not what the configuration gives ends the measurement, as in the
// live view.
TEST_F(CliFixture, CaptureOfAnotherSizeIsAFailure)
{
    sim::install(simulator);
    {
        const cli::ModuleList list = cli::findModules();
        cli::OpenModule module(cli::selectModule(list, "312345"));
        const modul::AinSetup four{{0, 1, 2, 3}, 1, false};
        std::vector<double> volts;
        ASSERT_TRUE(module.startAin(four, nullptr));
        ASSERT_TRUE(module.captureAin(four, volts, nullptr));
        EXPECT_EQ(volts.size(), 4u);
        const modul::AinSetup two{{0, 1}, 1, false};
        try
        {
            module.captureAin(two, volts, nullptr);
            ADD_FAILURE() << "no failure";
        }
        catch (const cli::Failure& f)
        {
            EXPECT_EQ(f.exitCode(), cli::kExitCommunication);
            EXPECT_STREQ(f.what(), "analog-input capture failed: Neukon\u010deno zachycen\u00ed "
                                   "SWFIFO dat (8 B m\u00edsto 4 B)");
        }
    }
    sim::uninstall();
}

} // namespace
} // namespace clitest
