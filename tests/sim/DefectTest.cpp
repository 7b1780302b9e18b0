// What each defect does to the codes a capture brings back: the channels it belongs to change
// as the fault would change them, every other channel's code stays that of a healthy module.
#include "SimTestBed.h"

#include <optional>

namespace
{

using namespace simtest;

constexpr std::uint8_t kAout0 = 16;
constexpr std::uint8_t kAinConfig = 176;
constexpr std::uint8_t kControl = 216;
constexpr std::uint8_t kCapture = 222;
constexpr std::uint8_t kCaptureCount = 223;

// One capture of AIN0..AIN3: AIN0 on +-2.5 V, AIN1 on +-10 V at 24 bits, AIN2 and AIN3 on
// +-10 V at 16 bits (2 + 3 + 2 + 2 bytes), so that a fault of one range or one resolution has
// channels beside it that it must leave alone.
constexpr std::array<std::uint8_t, 4> kConfig = {0x03, 0x81, 0x01, 0x01};
constexpr std::array<double, 4> kFullScale = {2.5, 10.0, 10.0, 10.0};
constexpr std::array<bool, 4> kWide = {false, true, false, false};
constexpr std::uint16_t kAout0Code = 0x5555;
constexpr std::uint16_t kAout1Code = 0xAAAA;

// Volts out of a DAC code: 0x8000 is 0 V, 20 V over the 16 bits.
constexpr double dacVolts(unsigned code)
{
    return (static_cast<double>(code) - 32768.0) * 20.0 / 65536.0;
}

struct Capture
{
    std::array<unsigned, 4> codes{};
    std::array<double, 4> volts{};
};

class SimDefects : public SimTest
{
protected:
    std::uint8_t seq = 0x10;
    TD2XX_Handle h = nullptr;

    // A module without offsets or noise, its outputs looped back to AIN2 and AIN3 as on the
    // adapter; AIN0 at +1 V, AIN1 at -2 V, and AIN2, AIN3 at +1.5 V / -0.5 V when taken by hand.
    void SetUp() override
    {
        SimTest::SetUp();
        sim::ModuleSpec m;
        m.aoutLoopback = true;
        m.ainVolts[0] = 1.0;
        m.ainVolts[1] = -2.0;
        m.ainVolts[2] = 1.5;
        m.ainVolts[3] = -0.5;
        simulator.addModule(m);
        h = open(0);
    }

    void TearDown() override
    {
        d2xx.Close(h);
        SimTest::TearDown();
    }

    Bytes ask(const Bytes& body)
    {
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return dataOf(exchange(h, request(seq, body)));
    }

    Capture capture()
    {
        ask(registerWriteBody(
            kAout0, {kAout0Code & 0xFF, kAout0Code >> 8, kAout1Code & 0xFF, kAout1Code >> 8}));
        ask(registerWriteBody(kAinConfig, {kConfig.begin(), kConfig.end()}));
        ask(registerWriteBody(kControl, {5}));
        ask(registerWriteBody(kCapture, {0}));
        EXPECT_EQ(ask(registerReadBody(kCaptureCount, 1)), Bytes{9});
        const Bytes b = ask(fifoReadBody(kCapture, 9));
        Capture c;
        if (b.size() != 9)
        {
            ADD_FAILURE() << "capture of " << b.size() << " bytes";
            return c;
        }
        std::size_t at = 0;
        for (std::size_t ch = 0; ch < 4; ++ch)
        {
            unsigned code = b[at] | b[at + 1] << 8;
            if (kWide[ch])
                code |= static_cast<unsigned>(b[at + 2]) << 16;
            at += kWide[ch] ? 3 : 2;
            c.codes[ch] = code;
            const double wide = kWide[ch] ? code : code * 256.0;
            c.volts[ch] = (wide - 8388608.0) / 8388607.0 * kFullScale[ch];
        }
        return c;
    }
};

struct DefectCase
{
    const char* what;
    void (*put)(sim::Defects&);
    bool inputsByHand; // AIN2 and AIN3 on their own voltages instead of the outputs
    // The voltage each channel now reads; nullopt: the healthy module's code, unchanged.
    std::optional<double> volts[4];
};

constexpr double kShortedOutputs = (dacVolts(kAout0Code) + dacVolts(kAout1Code)) / 2.0;

const DefectCase kCases[] = {
    {"healthy", [](sim::Defects&) {}, false, {1.0, -2.0, dacVolts(0x5555), dacVolts(0xAAAA)}},
    {"healthy, inputs by hand", [](sim::Defects&) {}, true, {1.0, -2.0, 1.5, -0.5}},
    {"AOUT0 DAC bit 2 stuck at 0",
     [](sim::Defects& d) { d.dacStuckLow[0] = 1u << 2; },
     false,
     {{}, {}, dacVolts(0x5551), {}}},
    {"AOUT1 DAC bit 8 stuck at 1",
     [](sim::Defects& d) { d.dacStuckHigh[1] = 1u << 8; },
     false,
     {{}, {}, {}, dacVolts(0xABAA)}},
    {"DAC bits of one output leave the other alone",
     [](sim::Defects& d) { d.dacStuckHigh[0] = 0xFFFF; },
     false,
     {{}, {}, dacVolts(0xFFFF), {}}},
    {"outputs shorted",
     [](sim::Defects& d) { d.aoutShorted = true; },
     false,
     {{}, {}, kShortedOutputs, kShortedOutputs}},
    {"outputs shorted, inputs not on them",
     [](sim::Defects& d) { d.aoutShorted = true; },
     true,
     {}},
    {"AIN2 and AIN3 shorted",
     [](sim::Defects& d) { d.ain23Shorted = true; },
     true,
     {{}, {}, 0.5, 0.5}},
    {"AIN2 and AIN3 shorted, on the outputs",
     [](sim::Defects& d) { d.ain23Shorted = true; },
     false,
     {{}, {}, kShortedOutputs, kShortedOutputs}},
    {"range +-2.5 V reads 2 % high",
     [](sim::Defects& d) { d.ainRangeGain[3] = 1.02; },
     false,
     {1.02, {}, {}, {}}},
    {"range +-2.5 V clips at full scale",
     [](sim::Defects& d) { d.ainRangeGain[3] = 3.0; },
     false,
     {2.5, {}, {}, {}}},
    {"range +-10 V reads 1 % low",
     [](sim::Defects& d) { d.ainRangeGain[1] = 0.99; },
     false,
     {{}, -1.98, dacVolts(0x5555) * 0.99, dacVolts(0xAAAA) * 0.99}},
    {"a range nobody uses", [](sim::Defects& d) { d.ainRangeGain[7] = 0.5; }, false, {}},
    // -2 V is 0x666667 at 24 bits; one byte down it is 0x006666, near the bottom of the range.
    {"24-bit samples a byte short",
     [](sim::Defects& d) { d.wideSampleShifted = true; },
     false,
     {{}, (0x6666 - 8388608.0) / 8388607.0 * 10.0, {}, {}}},
    {"AOUT1 gain 3 % low",
     [](sim::Defects& d) { d.aoutGain[1] = 0.97; },
     false,
     {{}, {}, {}, dacVolts(0xAAAA) * 0.97}},
    {"AIN1 offset +10 mV",
     [](sim::Defects& d) { d.ainOffsetVolts[1] = 0.01; },
     false,
     {{}, -1.99, {}, {}}},
    {"AIN0 dead", [](sim::Defects& d) { d.ainDead = 1u << 0; }, false, {-2.5, {}, {}, {}}},
    {"AIN0 and AIN3 read 0 V",
     [](sim::Defects& d) { d.ainReadsZero = 0x9; },
     false,
     {0.0, {}, {}, 0.0}},
    {"AIN2 reads 0 V, shorted to AIN3",
     [](sim::Defects& d)
     {
         d.ainReadsZero = 1u << 2;
         d.ain23Shorted = true;
     },
     true,
     {{}, {}, 0.0, 0.5}},
};

TEST_F(SimDefects, EachDefectChangesOnlyTheCodesItBelongsTo)
{
    for (const DefectCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const sim::AinSource source =
            c.inputsByHand ? sim::AinSource::ByHand : sim::AinSource::Aout0;
        simulator.setAinSource(0, 2, source);
        simulator.setAinSource(0, 3,
                               c.inputsByHand ? sim::AinSource::ByHand : sim::AinSource::Aout1);
        simulator.setDefects(0, sim::Defects{});
        const Capture healthy = capture();
        sim::Defects d;
        c.put(d);
        simulator.setDefects(0, d);
        const Capture faulty = capture();
        for (std::size_t ch = 0; ch < 4; ++ch)
        {
            SCOPED_TRACE(ch);
            if (!c.volts[ch])
            {
                EXPECT_EQ(faulty.codes[ch], healthy.codes[ch]);
                continue;
            }
            // A 16-bit code is the 24-bit one cut to its top two bytes: up to one LSB below.
            const double lsb = 2.0 * kFullScale[ch] / 65536.0;
            EXPECT_NEAR(faulty.volts[ch], *c.volts[ch], lsb);
        }
    }
}

} // namespace
