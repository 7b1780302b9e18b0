// The analog sequence as the command line uses it: several channels in one capture, setups the
// module cannot take, and a stop between any two exchanges.
#include "module/Analog.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

namespace
{

class Analog : public testbed::SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        simulator.loadAdapterSet();
        Pripojit(0); // the healthy VORN-7241
    }
};

TEST_F(Analog, ChannelsOfOneCaptureInTheirOrder)
{
    ASSERT_TRUE(modul::setAout(0, 5.0).ok());
    ASSERT_TRUE(modul::setAout(1, -2.5).ok());
    struct Case
    {
        std::vector<int> channels;
        std::uint8_t range;
        bool wide;
        std::vector<double> volts;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 1, false, {0.0, 0.0, 5.0, -2.5}},
        {{0, 2, 3}, 1, true, {0.0, 5.0, -2.5}},
        {{3}, 3, true, {-2.5}},                                         // the bottom of +-2.5 V
        {{2}, 2, false, {5.0}},                                         // the top of +-5 V
        {{0, 1, 4, 5, 6, 7}, 7, false, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, // six 16-bit: 12 bytes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels.size());
        modul::AinSetup s;
        s.channels = c.channels;
        s.rangeCode = c.range;
        s.resolution24 = c.wide;
        ASSERT_TRUE(modul::startAin(s).ok());
        std::vector<double> volts;
        const modul::AinResult r = modul::captureAin(s, volts);
        ASSERT_TRUE(r.ok()) << r.text;
        ASSERT_EQ(volts.size(), c.volts.size());
        for (std::size_t i = 0; i < volts.size(); ++i)
            EXPECT_NEAR(volts[i], c.volts[i], 0.005) << "channel " << c.channels[i];
        const auto config = simulator.registers(0);
        for (int ch = 0; ch < 16; ++ch)
        {
            const bool on = std::find(c.channels.begin(), c.channels.end(), ch) != c.channels.end();
            EXPECT_EQ(config[176 + ch], on ? (c.range | (c.wide ? 0x80 : 0)) : 0) << ch;
        }
    }
}

// One start may configure each channel alike or not: the capture then mixes 16- and 24-bit
// samples of different ranges, each decoded by its own configuration.
TEST_F(Analog, ChannelsOfOneStartWithTheirOwnConfiguration)
{
    ASSERT_TRUE(modul::setAout(0, 3.0).ok());
    ASSERT_TRUE(modul::setAout(1, -1.0).ok());
    modul::AinSetup s;
    s.channels = {0, 2, 3};
    s.perChannel = {{7, false}, {1, true}, {3, false}};
    ASSERT_TRUE(modul::startAin(s).ok());
    EXPECT_EQ(modul::ainCaptureBytes(s), 7u);
    std::vector<double> volts;
    const modul::AinResult r = modul::captureAin(s, volts);
    ASSERT_TRUE(r.ok()) << r.text;
    ASSERT_EQ(volts.size(), 3u);
    EXPECT_NEAR(volts[0], 0.0, 0.002);
    EXPECT_NEAR(volts[1], 3.0, 0.002);
    EXPECT_NEAR(volts[2], -1.0, 0.002);
    const auto reg = simulator.registers(0);
    EXPECT_EQ(reg[176], 7);
    EXPECT_EQ(reg[178], 0x81);
    EXPECT_EQ(reg[179], 3);

    // A second start of the same run leaves the divider as the first one wrote it.
    simulator.clearRecords();
    s.dividerSet = true;
    ASSERT_TRUE(modul::startAin(s).ok());
    std::vector<std::uint8_t> addresses;
    for (const sim::Request& q : simulator.requests(0))
        addresses.push_back(q.address);
    EXPECT_EQ(addresses, (std::vector<std::uint8_t>{216, 176, 216}));

    // A configuration for each channel or for none.
    s.perChannel.pop_back();
    EXPECT_EQ(modul::startAin(s).outcome, modul::AinOutcome::Invalid);
}

TEST_F(Analog, SetupsTheModuleCannotTakeSendNothing)
{
    const modul::AinSetup bad[] = {
        {{}, 1, false},
        {{0, 1, 2, 3, 4}, 1, true}, // 15 bytes
        {{2, 1}, 1, false},
        {{1, 1}, 1, false},
        {{16}, 1, false},
        {{-1}, 1, false},
        {{0}, 0, false},
        {{0}, 8, false},
        {{0, 1}, 1, false, {{1, false}, {8, false}}}, // a channel's own range code 8
        // three 24-bit and two 16-bit channels: 13 bytes
        {{0, 1, 2, 3, 4}, 1, false, {{1, true}, {1, true}, {1, true}, {1, false}, {1, false}}},
    };
    for (const auto& s : bad)
    {
        std::vector<double> volts;
        EXPECT_EQ(modul::startAin(s).outcome, modul::AinOutcome::Invalid);
        EXPECT_EQ(modul::captureAin(s, volts).outcome, modul::AinOutcome::Invalid);
    }
    EXPECT_TRUE(simulator.requests(0).empty());
}

// Stopped before the n-th exchange: exactly n − 1 went out.
TEST_F(Analog, StopsBeforeAnyExchange)
{
    modul::AinSetup s;
    s.channels = {0, 1};
    for (int n = 1; n <= 7; ++n)
    {
        SCOPED_TRACE(n);
        simulator.clearRecords();
        int asked = 0;
        const modul::GoOn goOn = [&asked, n] { return ++asked < n; };
        modul::AinResult r = modul::startAin(s, goOn);
        std::vector<double> volts;
        if (r.ok())
            r = modul::captureAin(s, volts, goOn);
        EXPECT_EQ(r.outcome, modul::AinOutcome::Cancelled);
        EXPECT_EQ(simulator.requests(0).size(), static_cast<std::size_t>(n - 1));
    }
}

} // namespace
