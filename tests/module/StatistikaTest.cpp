// Statistics of readings, as the automatic test judges noise and the live trend shows it: mean,
// sample standard deviation, peak-to-peak, and the noise-free bits of a spread on a range.
#include "module/Analog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct Pripad
{
    const char* co;
    std::vector<double> hodnoty;
    double stred, sigma, min, max;
};

class Statistika : public ::testing::TestWithParam<Pripad>
{
};

TEST_P(Statistika, OfKnownReadings)
{
    const Pripad& p = GetParam();
    const modul::SampleStats s = modul::sampleStats(p.hodnoty);
    EXPECT_NEAR(s.mean, p.stred, 1e-12);
    EXPECT_NEAR(s.sigma, p.sigma, 1e-12);
    EXPECT_DOUBLE_EQ(s.min, p.min);
    EXPECT_DOUBLE_EQ(s.max, p.max);
    EXPECT_DOUBLE_EQ(s.peakToPeak(), p.max - p.min);
}

// A square wave of +-a over n samples: the deviation from the mean is a in every sample, so the
// sample standard deviation is a * sqrt(n / (n - 1)).
INSTANTIATE_TEST_SUITE_P(
    Vstupy, Statistika,
    ::testing::Values(
        Pripad{"nothing", {}, 0.0, 0.0, 0.0, 0.0},
        Pripad{"one reading", {1.25}, 1.25, 0.0, 1.25, 1.25},
        Pripad{"constant", {-2.5, -2.5, -2.5, -2.5, -2.5}, -2.5, 0.0, -2.5, -2.5},
        Pripad{"two-level square",
               {0.3, -0.3, 0.3, -0.3, 0.3, -0.3},
               0.0,
               0.3 * std::sqrt(6.0 / 5.0),
               -0.3,
               0.3},
        Pripad{"square with an offset",
               {5.001, 4.999, 5.001, 4.999},
               5.0,
               0.001 * std::sqrt(4.0 / 3.0),
               4.999,
               5.001},
        // The textbook set: mean 5, sum of squared deviations 32 over 8 readings.
        Pripad{"known sigma", {2, 4, 4, 4, 5, 5, 7, 9}, 5.0, std::sqrt(32.0 / 7.0), 2.0, 9.0}),
    [](const ::testing::TestParamInfo<Pripad>& i)
    {
        std::string n = i.param.co;
        for (char& c : n)
            if (c == ' ' || c == '-')
                c = '_';
        return n;
    });

TEST(BityBezSumu, FromTheSpreadOnTheRange)
{
    struct
    {
        double spickaSpicka, rozsah;
        int bitu;
        double ocekavano;
    } const pripady[] = {
        {20.0 / 1024.0, 10.0, 16, 10.0}, // 1/1024 of the 20 V span
        {2.0 * 0.15625 / 4096.0, 0.15625, 24, 12.0},
        {20.0 / 3.0, 10.0, 16, std::log2(3.0)}, // not a whole number
        {0.0, 10.0, 16, 16.0},                  // no spread: the converter's own resolution
        {0.0, 10.0, 24, 24.0},
        {1e-9, 10.0, 16, 16.0}, // finer than the converter resolves
        {30.0, 10.0, 16, 0.0},  // wider than the whole span
        {std::nan(""), 10.0, 16, 0.0},
        {0.001, 0.0, 16, 0.0}, // no range
    };
    for (const auto& p : pripady)
        EXPECT_NEAR(modul::noiseFreeBits(p.spickaSpicka, p.rozsah, p.bitu), p.ocekavano, 1e-9)
            << p.spickaSpicka << " V on +-" << p.rozsah << " V, " << p.bitu << " bits";
}

} // namespace
