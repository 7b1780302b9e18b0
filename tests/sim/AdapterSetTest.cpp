// The modules on the standard test adapter: its wiring, the defects a module can be given, and
// noise that repeats from its seed.
#include "SimTestBed.h"

#include <set>

namespace
{

using namespace simtest;

// Opens modules of the adapter set by device index, writes their outputs and checks the digital
// and analog inputs that come back. SimAdapterSet loads the set before each test, and its tests
// send their requests through ask(), which steps one sequence number shared by all handles.
// dinAt() and capture() build on ask() and turn replies into an input byte or volts. The last two
// tests use the plain SimTest fixture instead: one module loses its cable after a set number of
// requests, and the bench set is checked for its order.
constexpr std::uint8_t kDout = 0;
constexpr std::uint8_t kDin = 1;
constexpr std::uint8_t kAout0 = 16;
constexpr std::uint8_t kAinConfig = 176;
constexpr std::uint8_t kControl = 216;
constexpr std::uint8_t kCapture = 222;

// D2XX indexes of the channels A: the foreign device first, then two per module.
constexpr int kGood7241 = 1;
// Module m has its channel A at 1 + 2m, so 1, 3 and 5 are modules 0, 1 and 2. setDefects() takes
// the module number, not this index.
constexpr int kPlain7240 = 3;
constexpr int kFaulty7241 = 5;

class SimAdapterSet : public SimTest
{
protected:
    std::uint8_t seq = 0x10;

    void SetUp() override
    {
        SimTest::SetUp();
        simulator.loadAdapterSet();
    }

    Bytes ask(TD2XX_Handle h, const Bytes& body)
    {
        // Only the low four bits count, so 0x1F is followed by 0x10.
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return dataOf(exchange(h, request(seq, body)));
    }

    std::uint8_t dinAt(TD2XX_Handle h, std::uint8_t dout)
    {
        ask(h, registerWriteBody(kDout, {dout}));
        const Bytes d = ask(h, registerReadBody(kDin, 1));
        // 0xEE stands for an empty reply; no test here expects that value, so a lost reply shows
        // as a mismatch.
        return d.empty() ? 0xEE : d[0];
    }

    // Channels 0 to 3 at +-10 V, 24 bit, started; then `n` captures of the four, in volts.
    std::vector<std::array<double, 4>> capture(TD2XX_Handle h, int n)
    {
        ask(h, registerWriteBody(kAinConfig, {0x81, 0x81, 0x81, 0x81}));
        ask(h, registerWriteBody(kControl, {5}));
        std::vector<std::array<double, 4>> out;
        for (int i = 0; i < n; ++i)
        {
            ask(h, registerWriteBody(kCapture, {0}));
            const Bytes b = ask(h, fifoReadBody(kCapture, 12));
            std::array<double, 4> v{};
            // A reply of the wrong size leaves all four values at 0.0 instead of reading past its
            // end.
            for (std::size_t ch = 0; ch < 4 && b.size() == 12; ++ch)
            {
                const unsigned code = b[3 * ch] | b[3 * ch + 1] << 8 | b[3 * ch + 2] << 16;
                // Code 0x800000 is 0 V and 0xFFFFFF is +10 V; 0xC00000 gives 4194304 / 8388607 *
                // 10, a hair above 5 V.
                v[ch] = (static_cast<double>(code) - 8388608.0) / 8388607.0 * 10.0;
            }
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(SimAdapterSet, DigitalOutputsComeBackOnTheInputs)
{
    for (const int k : {kGood7241, kPlain7240, kFaulty7241})
    {
        SCOPED_TRACE(k);
        const TD2XX_Handle h = open(k);
        // The faulty module's DIN5 is stuck low.
        const std::uint8_t stuck = k == kFaulty7241 ? 0xDF : 0xFF;
        // 0x20 drives bit 5 alone, so the faulty module answers 0x00 to it, and 0x85 to 0xA5.
        for (const std::uint8_t p : {0x00, 0x01, 0x20, 0xA5, 0xFF})
            EXPECT_EQ(dinAt(h, p), p & stuck) << int{p};
        d2xx.Close(h);
    }
}

TEST_F(SimAdapterSet, GroundedInputsAndOutputLoopback)
{
    for (const int k : {kGood7241, kPlain7240, kFaulty7241})
    {
        SCOPED_TRACE(k);
        const TD2XX_Handle h = open(k);
        ask(h, registerWriteBody(kAout0, {0x00, 0xC0, 0x00, 0x40})); // +5 V and -5 V
        for (const auto& v : capture(h, 20))
        {
            EXPECT_NEAR(v[0], 0.0, 0.0015) << "AIN0 on ground";
            EXPECT_NEAR(v[1], 0.0, 0.0015) << "AIN1 on ground";
            if (k == kPlain7240)
            {
                EXPECT_NEAR(v[2], 0.0, 0.0015) << "no outputs on a VORN-7240";
                continue;
            }
            EXPECT_NEAR(v[2], 5.0, 0.004);
            // -4.85 V is -5 V at a gain of 0.97.
            EXPECT_NEAR(v[3], k == kFaulty7241 ? -4.85 : -5.0, 0.004) << "AOUT1 gain";
        }
        d2xx.Close(h);
    }
}

// The same seed gives the same samples, another seed others; a quiet input gives exact codes.
TEST_F(SimAdapterSet, NoiseRepeatsFromItsSeed)
{
    const TD2XX_Handle h = open(kGood7241);
    const auto first = capture(h, 10);
    sim::ModuleSpec module;
    module.serial = "312345";
    module.description = "VORN-7241";
    sim::Simulator::wireToAdapter(module);
    // Setting the defects restarts the noise from its seed; without this call the second capture
    // would carry on with later noise and differ from the first.
    simulator.setDefects(0, module.defects);
    EXPECT_EQ(capture(h, 10), first);

    std::set<double> distinct;
    for (const auto& v : first)
        distinct.insert(v[0]);
    EXPECT_GT(distinct.size(), 3u) << "AIN0 carries noise";

    module.defects.noiseSeed += 1;
    simulator.setDefects(0, module.defects);
    EXPECT_NE(capture(h, 10), first);

    module.defects.ainNoiseVolts = {};
    module.defects.ainDead = 1u << 1;
    module.defects.dinStuckHigh = 0x81;
    simulator.setDefects(0, module.defects);
    std::set<double> quiet;
    for (const auto& v : capture(h, 3))
    {
        quiet.insert(v[0]);
        // Code 0 works out as -8388608 / 8388607 * 10, just below -10, while code 1 is exactly
        // -10, so the strict comparison accepts code 0 alone.
        EXPECT_LT(v[1], -10.0) << "a dead channel reads the bottom of its range";
    }
    // An assertion, because the next check dereferences begin(), which an empty set does not
    // allow.
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_NEAR(*quiet.begin(), 0.00042, 2e-6) << "the offset alone";
    // 0x10 from the outputs, with bits 7 and 0 stuck high (0x81), makes 0x91.
    EXPECT_EQ(dinAt(h, 0x10), 0x91);
    d2xx.Close(h);
}

} // namespace

namespace
{

// A fixture that loses its cable after a number of requests: the next request is not answered,
// the module leaves the list, and once put back it stays.
TEST_F(SimTest, ModuleUnpluggedAfterItsRequests)
{
    sim::ModuleSpec m;
    m.unplugAfterRequests = 3;
    simulator.addModule(m);
    simulator.addModule(sim::ModuleSpec{}); // a neighbour, which keeps its cable
    deviceCount();
    const TD2XX_Handle h = open(0);
    // There is no foreign device here, so the second module's channel A is index 2.
    const TD2XX_Handle other = open(2);
    std::uint8_t seq = 0x10;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(dataOf(exchange(h, request(seq, registerReadBody(1, 1)))).empty()) << i;
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
    }
    EXPECT_TRUE(simulator.settings(0).plugged);
    send(h, request(seq, registerReadBody(1, 1)));
    EXPECT_FALSE(simulator.settings(0).plugged);
    EXPECT_EQ(d2xx.Close(h), D2XX_IO_ERROR);
    EXPECT_EQ(deviceCount(), 2u) << "only the neighbour's two channels are left";
    EXPECT_FALSE(dataOf(exchange(other, request(0x10, registerReadBody(1, 1)))).empty());
    d2xx.Close(other);

    simulator.replug(0);
    deviceCount();
    const TD2XX_Handle again = open(0);
    // Five requests are more than the limit of three, which shows that the limit does not start
    // again after replug().
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(dataOf(exchange(again, request(static_cast<std::uint8_t>(0x10 + i),
                                                    registerReadBody(1, 1))))
                         .empty())
            << i;
    d2xx.Close(again);
}

TEST_F(SimTest, BenchSetListsItsEightModulesInOrder)
{
    simulator.loadBenchSet();
    ASSERT_EQ(simulator.moduleCount(), 8);
    const std::vector<std::string> serials = sim::Simulator::benchSerials();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(simulator.settings(i).serial, serials[static_cast<std::size_t>(i)]);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 8u);
}

} // namespace
