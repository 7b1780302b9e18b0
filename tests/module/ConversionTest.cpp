// Volts and codes both ways: the exact output rule of the command line and the automatic test,
// the window's own rule beside it, and the input ranges' full scale.
#include "module/Analog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(Conversion, WindowRuleAndExactRuleSideBySide)
{
    struct Case
    {
        double volts;
        std::uint16_t window0; // the window's AOUT0
        std::uint16_t window1; // the window's AOUT1: one code low wherever it truncates
        std::uint16_t exact;   // both outputs, command line and automatic test
    };
    const Case cases[] = {
        {5.0, 49152, 49151, 49152},
        {-5.0, 16384, 16383, 16384},
        {0.0, 32768, 32767, 32768},
        {10.0, 65535, 65535, 65535},
        {-10.0, 0, 0, 0},
        {2.5, 40960, 40959, 40960},
        {0.0002, 32768, 32768, 32769}, // the window truncates, the exact rule rounds
        {9.9999, 65535, 65534, 65535},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(modul::windowAoutCode(0, c.volts), c.window0);
        EXPECT_EQ(modul::windowAoutCode(1, c.volts), c.window1);
        EXPECT_EQ(modul::aoutCode(c.volts), c.exact);
    }
}

TEST(Conversion, OutputVoltsOfACodeUndoTheExactRule)
{
    for (const std::uint16_t code : {0, 1, 16384, 32767, 32768, 32769, 49152, 65535})
        EXPECT_EQ(modul::aoutCode(modul::aoutVolts(code)), code) << code;
    EXPECT_EQ(modul::aoutVolts(32768), 0.0);
    EXPECT_EQ(modul::aoutVolts(0), -10.0);
    // Half a code either side of a voltage still gives its code.
    for (double v = -9.9; v < 9.95; v += 0.7)
        EXPECT_LE(std::abs(modul::aoutVolts(modul::aoutCode(v)) - v), 10.0 / 65536.0) << v;
}

TEST(Conversion, RangesBothWays)
{
    const double scales[] = {10.0, 5.0, 2.5, 1.25, 0.625, 0.3125, 0.15625};
    for (std::uint8_t code = 1; code <= modul::kAinRangeCodes; ++code)
    {
        EXPECT_EQ(modul::fullScaleOf(code), scales[code - 1]);
        EXPECT_EQ(modul::rangeCodeOf(scales[code - 1]), code);
    }
    EXPECT_EQ(modul::fullScaleOf(0), 0.0);
    EXPECT_EQ(modul::fullScaleOf(8), 0.0);
    EXPECT_EQ(modul::fullScaleOf(255), 0.0);
    for (const double none : {0.0, 3.0, 20.0, -10.0, 0.15624, std::nan("")})
        EXPECT_EQ(modul::rangeCodeOf(none), 0) << none;
}

} // namespace
