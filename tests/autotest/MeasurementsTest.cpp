// The record's measurements on their own: conditions in ids, repeated conditions, limits that
// grow with the level, and a value judged by each kind of limit.
#include "autotest/Measurements.h"

#include <gtest/gtest.h>

namespace
{

using autotest::LimitKind;
using autotest::Measurement;
using autotest::Verdict;

TEST(Measurements, ConditionsInIds)
{
    // The sign becomes a letter, m or p, and the decimal point a v, with three decimals. The sign
    // is chosen after rounding, so -0.0001 and 0.0 share one id.
    const std::pair<double, const char*> levels[] = {
        {-3.3334350585937, "m3v333"}, // DAC code 0x5555
        {3.3331298828125, "p3v333"},  // 0xAAAA
        {0.0, "0v000"},
        {-0.0001, "0v000"}, // rounds to zero: no sign
        {10.0, "p10v000"},
        {-0.15625, "m0v156"},
    };
    for (const auto& [volts, text] : levels)
        EXPECT_EQ(autotest::levelCondition(volts), text) << volts;
    EXPECT_EQ(autotest::patternCondition(0x01), "p01");
    EXPECT_EQ(autotest::patternCondition(0xFE), "pfe");

    // StepIds counts how often each condition was asked for: the first keeps its plain text, the
    // next get -2 and -3. So condition() is called once per occurrence and its result kept for all
    // ids of that occurrence; id() only joins the parts with dots.
    autotest::StepIds ids("aout0-ain2");
    const std::string first = ids.condition("0v000");
    const std::string other = ids.condition("p5v000");
    const std::string again = ids.condition("0v000");
    EXPECT_EQ(ids.id(first, "mean"), "aout0-ain2.0v000.mean");
    EXPECT_EQ(ids.id(other, "sigma"), "aout0-ain2.p5v000.sigma");
    EXPECT_EQ(ids.id(again, "mean"), "aout0-ain2.0v000-2.mean");
    EXPECT_EQ(ids.id(ids.condition("0v000"), "mean"), "aout0-ain2.0v000-3.mean");
    EXPECT_EQ(ids.id("sigma"), "aout0-ain2.sigma");
}

TEST(Measurements, ToleranceGrowsWithTheLevel)
{
    struct Case
    {
        // The limits are expected -+ (b + perV * |expected|): at 5 V, 0.005 + 0.002 * 5 = 0.015,
        // so 4.985 to 5.015.
        double expected, perV, b;
        double low, high;
    };
    const Case cases[] = {
        {5.0, 0.0, 0.02, 4.98, 5.02},
        {5.0, 0.002, 0.005, 4.985, 5.015},
        {-5.0, 0.002, 0.005, -5.015, -4.985}, // grows with |V| on both sides of zero
        {0.0, 0.002, 0.005, -0.005, 0.005},
    };
    for (const Case& c : cases)
    {
        autotest::AnalogSetup a;
        a.tolerancePerV = c.perV;
        a.toleranceV = c.b;
        const Measurement m = autotest::meanMeasurement("s.mean", "AIN2", a, c.expected);
        EXPECT_EQ(m.limit, LimitKind::Range);
        EXPECT_EQ(m.unit, "V");
        // 99 is far from all the limits in the table, so an absent limit fails the comparison
        // instead of throwing.
        EXPECT_NEAR(m.low.value_or(99), c.low, 1e-12) << c.expected << " " << c.perV;
        EXPECT_NEAR(m.high.value_or(99), c.high, 1e-12) << c.expected << " " << c.perV;
    }
}

// Each judge function writes the verdict into the measurement and returns the message for the
// operator, which is empty when the value passes or is only recorded.
TEST(Measurements, EachLimitKindJudges)
{
    autotest::AnalogSetup a;
    a.toleranceV = 0.02;
    Measurement mean = autotest::meanMeasurement("s.mean", "AIN2", a, 5.0);
    EXPECT_EQ(autotest::judgeVoltage(mean, 5.019, false), "");
    EXPECT_EQ(mean.verdict, Verdict::Pass);
    // Judging the same measurement again overwrites its verdict, here from Pass to Fail.
    EXPECT_EQ(autotest::judgeVoltage(mean, 4.97, false),
              "AIN2: 4.9700 V mimo meze 4.9800 až 5.0200 V");
    EXPECT_EQ(mean.verdict, Verdict::Fail);

    a.maxNoiseV = 0.002;
    Measurement noise = autotest::noiseMeasurement("s.sigma", "AIN2 šum (σ)", a);
    EXPECT_EQ(noise.limit, LimitKind::AtMost);
    // The last argument picks the digits in the message: six decimals when true, four when false.
    // With four, 0.0031 V and its limit would lose the digits that noise needs.
    EXPECT_EQ(autotest::judgeVoltage(noise, 0.0031, true),
              "AIN2 šum (σ): 0.003100 V nad mezí 0.002000 V");
    EXPECT_EQ(noise.verdict, Verdict::Fail);

    // Without a noise limit the value is recorded, not judged.
    a.maxNoiseV.reset();
    Measurement recorded = autotest::noiseMeasurement("s.sigma", "AIN2 šum (σ)", a);
    EXPECT_EQ(recorded.limit, LimitKind::None);
    // 5 V of noise would fail any sensible limit, yet without one it gives no message and the
    // verdict Info.
    EXPECT_EQ(autotest::judgeVoltage(recorded, 5.0, false), "");
    EXPECT_EQ(recorded.verdict, Verdict::Info);

    Measurement din = autotest::dinMeasurement("d.p01", 0x01);
    EXPECT_EQ(din.limit, LimitKind::Equal);
    EXPECT_EQ(din.unit, "bitmask");
    EXPECT_EQ(autotest::judgeDin(din, 0x01, 0x01, 0x01), "");
    EXPECT_EQ(din.verdict, Verdict::Pass);
    // The message quotes the DOUT register read back beside the DIN value, which tells an output
    // that was not set from a broken connection.
    EXPECT_EQ(autotest::judgeDin(din, 0x01, 0x00, 0x00),
              "DIN při DOUT = 0x01: čteno 0x00, registr DOUT čten 0x00");

    Measurement judged = autotest::xdinMeasurement("x.level", 1);
    EXPECT_EQ(autotest::judgeXdin(judged, 0), "XDIN0: čteno 0, očekáváno 1");
    EXPECT_EQ(judged.verdict, Verdict::Fail);
    // Without an expected level the kind is None, so either level is recorded as Info.
    Measurement open = autotest::xdinMeasurement("x.level", std::nullopt);
    EXPECT_EQ(open.limit, LimitKind::None);
    EXPECT_EQ(autotest::judgeXdin(open, 1), "");
    EXPECT_EQ(open.verdict, Verdict::Info);
    EXPECT_EQ(open.unit, "bit");
}

} // namespace
