// Verdicts at their limits, the overall verdict, and the conversions between volts and codes
// that the limits are judged in.
#include "autotest/Engine.h"
#include "autotest/Result.h"
#include "module/Analog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using autotest::Verdict;

// nextafter steps to the neighbouring double, so a strict comparison, or one with even a tiny
// slack, fails at one of the edges.
TEST(Limits, InclusiveAtBothEnds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        // An empty limit leaves its side open. With both empty 1e9 is within but NaN is not: NaN
        // compares false with everything, so it has to be refused on its own, not by the
        // comparisons.
        std::optional<double> low, high;
        bool within;
    };
    const Case cases[] = {
        {4.98, 4.98, 5.02, true},
        {5.02, 4.98, 5.02, true},
        {std::nextafter(4.98, 0.0), 4.98, 5.02, false},
        {std::nextafter(5.02, 9.0), 4.98, 5.02, false},
        {-0.01, -0.01, 0.01, true},
        {std::nextafter(-0.01, -1.0), -0.01, 0.01, false},
        {0.002, {}, 0.002, true}, // a noise limit bounds from above only
        {std::nextafter(0.002, 1.0), {}, 0.002, false},
        {-1e9, {}, 0.002, true},
        {1e9, {}, {}, true},
        {nan, {}, {}, false},
        {nan, -1.0, 1.0, false},
        {inf, {}, 1.0, false},
        {-inf, -1.0, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autotest::withinLimits(c.value, c.low, c.high), c.within)
            << c.value << " in " << c.low.value_or(-INFINITY) << " .. "
            << c.high.value_or(INFINITY);
}

// The gravest verdict wins: Error over Fail over Pass. Skip and Info neither raise nor lower it.
TEST(Limits, OverallVerdict)
{
    using V = std::vector<Verdict>;
    // Nothing judged is not a PASS: no steps, only skipped ones, or only recorded values.
    EXPECT_EQ(autotest::overallVerdict(V{}), Verdict::NotJudged);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Skip}), Verdict::NotJudged);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Skip, Verdict::Info}), Verdict::NotJudged);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Pass, Verdict::Skip}), Verdict::Pass);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Info, Verdict::Pass}), Verdict::Pass);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Pass, Verdict::Fail, Verdict::Skip}),
              Verdict::Fail);
    // Error is tried after Fail here and before it below, so the order of the steps must not
    // decide.
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Fail, Verdict::Error, Verdict::Pass}),
              Verdict::Error);
    EXPECT_EQ(autotest::overallVerdict(V{Verdict::Error, Verdict::Fail}), Verdict::Error);
}

TEST(Limits, VerdictNamesRoundTrip)
{
    // An unknown name gives an empty optional, which equals no verdict, so a name that cannot be
    // read back fails here.
    for (const Verdict v : {Verdict::Pass, Verdict::Fail, Verdict::Skip, Verdict::Error,
                            Verdict::Info, Verdict::NotJudged})
        EXPECT_EQ(autotest::verdictFromName(autotest::verdictName(v)), v);
    EXPECT_EQ(autotest::verdictName(Verdict::Error), "ERROR");
    EXPECT_FALSE(autotest::verdictFromName("pass"));
    EXPECT_FALSE(autotest::verdictFromName(""));
}

TEST(Limits, OutputCodes)
{
    // The code is 32768 + volts * 3276.8, rounded and held to 0..65535: 5 V gives 32768 + 16384 =
    // 49152, while 10 V would give 65536 and is held at 65535. 0.00015 V is 0.49 of a code and
    // stays at 32768, 0.00016 V is 0.52 and moves on. NaN gives the code of 0 V.
    const std::pair<double, std::uint16_t> cases[] = {
        {0.0, 32768},     {5.0, 49152},     {-5.0, 16384}, {-10.0, 0},
        {10.0, 65535},    {11.0, 65535},    {-1e300, 0},   {std::nan(""), 32768},
        {0.00015, 32768}, {0.00016, 32769}, // 0.305 mV a code, rounded to the nearest
    };
    for (const auto& [volts, code] : cases)
        EXPECT_EQ(modul::aoutCode(volts), code) << volts;
}

TEST(Limits, SampleVolts)
{
    EXPECT_EQ(modul::ainVolts(0x8000, false, 10.0), 0.0);
    // A 16-bit sample scales like a 24-bit one with a zero low byte: 0x7FFF00 / 0x7FFFFF * 10 =
    // 9.999696 V. Code 0 lies one step further from zero than full scale, hence slightly beyond
    // -10 V.
    EXPECT_NEAR(modul::ainVolts(0xFFFF, false, 10.0), 9.99969, 1e-5);
    EXPECT_NEAR(modul::ainVolts(0x0000, false, 10.0), -10.000001, 1e-6);
    EXPECT_EQ(modul::ainVolts(0xFFFFFF, true, 10.0), 10.0);
    EXPECT_EQ(modul::ainVolts(0x800000, true, 2.5), 0.0);
    EXPECT_EQ(modul::ainVolts(0xFFFFFF, true, 0.15625), 0.15625);
    // A 16-bit sample never takes bits from a third byte.
    EXPECT_EQ(modul::ainVolts(0xAB8000, false, 10.0), 0.0);
}

} // namespace
