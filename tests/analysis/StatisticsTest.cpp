// The yield, capability, histogram, control chart and proposal arithmetic against figures worked
// out by hand.
#include "analysis/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using analysis::Limits;

// The hand-worked figures are rounded to seven decimals and so are off by up to 5e-8, well within
// this.
constexpr double kTolerance = 1e-6;

TEST(Share, IsPassedOverTotalAndNoneForAnEmptyGroup)
{
    // An empty group must give no value and not a division by zero. The outer parentheses keep the
    // comma in the braces from splitting the macro's argument.
    EXPECT_FALSE((analysis::Share{0, 0}.value()));
    EXPECT_NEAR(*(analysis::Share{1, 3}.value()), 1.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(*(analysis::Share{4, 4}.value()), 1.0);
}

// Values 1, 2, 3, 4, 5: n = 5, mean 3, squared deviations 4 + 1 + 0 + 1 + 4 = 10,
// sigma = sqrt(10 / 4) = 1.5811388, 3 sigma = 4.7434165.
struct CapabilityCase
{
    const char* what;
    std::int64_t n;
    // The sum of squared deviations, not yet divided by n - 1.
    double ssd;
    Limits limits;
    // Empty is not the same as 0.0: a single value has no sigma, while equal values have a sigma
    // of 0. Neither gives a Cpk.
    std::optional<double> sigma;
    std::optional<double> cpk;
    // The cases place the target above 1.2649111 and not above 1.8973666. A missing Cpk does not
    // count as below it.
    bool below;
};

TEST(Capability, MatchesHandWorkedFigures)
{
    const CapabilityCase cases[] = {
        {"both limits, centred: 3 / 4.7434165",
         5,
         10.0,
         {"range", 0.0, 6.0},
         1.5811388,
         0.6324555,
         true},
        {"the nearer limit decides: (4 - 3) / 4.7434165",
         5,
         10.0,
         {"range", -20.0, 4.0},
         1.5811388,
         0.2108185,
         true},
        {"low limit only: (3 + 3) / 4.7434165",
         5,
         10.0,
         {"at_least", -3.0, std::nullopt},
         1.5811388,
         1.2649111,
         true},
        {"high limit only: (12 - 3) / 4.7434165",
         5,
         10.0,
         {"at_most", std::nullopt, 12.0},
         1.5811388,
         1.8973666,
         false},
        {"a stored low beside an at-most limit is not judged",
         5,
         10.0,
         {"at_most", 2.9, 12.0},
         1.5811388,
         1.8973666,
         false},
        {"no limits",
         5,
         10.0,
         {"none", std::nullopt, std::nullopt},
         1.5811388,
         std::nullopt,
         false},
        {"an equality is no spread limit",
         5,
         10.0,
         {"equal", 3.0, 3.0},
         1.5811388,
         std::nullopt,
         false},
        {"no spread", 5, 0.0, {"range", 0.0, 6.0}, 0.0, std::nullopt, false},
        {"a rounding just below zero is no spread",
         5,
         -1e-18,
         {"range", 0.0, 6.0},
         0.0,
         std::nullopt,
         false},
        {"one value", 1, 0.0, {"range", 0.0, 6.0}, std::nullopt, std::nullopt, false},
    };
    for (const CapabilityCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The mean 3 and the ends 1 and 5 are the same for each case, so only the count, the
        // squared deviations and the limits decide the outcome.
        const analysis::Capability got = analysis::capability(c.n, 3.0, c.ssd, 1.0, 5.0, c.limits);
        // Presence is compared first, since reading an empty optional is undefined. A failed
        // ASSERT leaves the test at once, so later cases do not run.
        ASSERT_EQ(got.sigma.has_value(), c.sigma.has_value());
        if (c.sigma)
        {
            EXPECT_NEAR(*got.sigma, *c.sigma, kTolerance);
        }
        ASSERT_EQ(got.cpk.has_value(), c.cpk.has_value());
        if (c.cpk)
        {
            EXPECT_NEAR(*got.cpk, *c.cpk, kTolerance);
        }
        EXPECT_EQ(got.belowTarget(), c.below);
        // Whenever there is no Cpk, or it is too low, the report says why.
        EXPECT_EQ(!got.note.empty(), !got.cpk || c.below);
    }
}

TEST(Moments, GroupsTakenFromTheirOwnShiftsCombine)
{
    // 1, 2, 3 around 2 and 4, 5 around 5: sums -1 + 0 + 1 = 0 and -1 + 0 = -1, squares 2 and 1.
    // All five: mean 3, squared deviations 10 (as 1..5 have).
    const analysis::Moments m = analysis::combined({{3, 2.0, 0.0, 2.0}, {2, 5.0, -1.0, 1.0}});
    // The sums around the shifts give back the totals: 3 * 2 + 0 and 2 * 5 - 1 make 15, over 5
    // values a mean of 3. The squares are 2 and 1 - 1 / 2 = 0.5 within the groups, plus 3 * 1 + 2
    // * 2.25 = 7.5 between them, together 10.
    EXPECT_EQ(m.n, 5);
    EXPECT_NEAR(m.mean, 3.0, 1e-12);
    EXPECT_NEAR(m.sumSquaredDeviations, 10.0, 1e-12);
    // Values of 10 V that differ in the sixth decimal keep their spread: 10.000001, 10.000002,
    // 10.000003 around 10 V have squared deviations 2e-12.
    const analysis::Moments fine = analysis::combined({{3, 10.0, 6e-6, 14e-12}});
    // The mean is 10 + 6e-6 / 3, the squared deviations 14e-12 - 36e-12 / 3 = 2e-12. Plain squares
    // would add up to about 300, where doubles step by about 5.7e-14, far too coarse for the
    // tolerance of 1e-20 below.
    EXPECT_NEAR(fine.mean, 10.000002, 1e-12);
    EXPECT_NEAR(fine.sumSquaredDeviations, 2e-12, 1e-20);
    // Only the count is checked, as a mean of no values has no meaning. A group of zero values
    // must behave like no group at all.
    EXPECT_EQ(analysis::combined({}).n, 0);
    EXPECT_EQ(analysis::combined({{0, 1.0, 0.0, 0.0}}).n, 0);
}

TEST(Histogram, SpansValuesAndLimits)
{
    // Values 1..5 inside limits 0..6 in three bins: 0-2, 2-4, 4-6.
    const auto wide = analysis::binLayout(1.0, 5.0, {"range", 0.0, 6.0}, 3);
    // Both limits lie outside the values and so set the span: (6 - 0) / 3 = 2.
    EXPECT_DOUBLE_EQ(wide.low, 0.0);
    EXPECT_DOUBLE_EQ(wide.width, 2.0);
    // Values beyond the limits widen the span; a limit not judged does not.
    const auto beyond = analysis::binLayout(-2.0, 5.0, {"at_most", 100.0, 6.0}, 4);
    // The lowest value -2 and the high limit 6 set the span, (6 + 2) / 4 = 2. Were the unjudged
    // 100 taken in, the span would reach up to it.
    EXPECT_DOUBLE_EQ(beyond.low, -2.0);
    EXPECT_DOUBLE_EQ(beyond.width, 2.0);
    // One value alone still gets bins of a width above zero around it.
    const auto single = analysis::binLayout(2.0, 2.0, {}, 2);
    // The two strict comparisons ask that the value lies inside the span and leave the amount of
    // padding open.
    EXPECT_LT(single.low, 2.0);
    EXPECT_GT(single.low + 2 * single.width, 2.0);
    // Zero is tried apart, because a padding in proportion to the value would vanish here.
    const auto zero = analysis::binLayout(0.0, 0.0, {}, 2);
    EXPECT_GT(zero.width, 0.0);
}

// The counts are cumulative, so each bin is the difference between neighbours, with the total
// closing the last one: 1 - 0, 3 - 1, 3 - 3 and 5 - 3 give 1, 2, 0, 2. There is one bin more than
// there are edges.
TEST(Histogram, BinsFromCountsBelowEachEdge)
{
    // 5 values: 1 below the first edge, 3 below the second and third, all 5 at the top.
    EXPECT_EQ(analysis::binCounts({1, 3, 3}, 5), (std::vector<std::int64_t>{1, 2, 0, 2}));
    // Without edges, one bin takes the whole count.
    EXPECT_EQ(analysis::binCounts({}, 7), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(analysis::binCounts({0, 0}, 0), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(ControlChart, LimitsFromTheMeanMovingRange)
{
    // 1, 3, 2, 4: centre 2.5; moving ranges 2, 1, 2, mean 5/3; sigma = (5/3) / 1.128 =
    // 1.4775414; limits 2.5 -+ 4.4326241.
    const auto c = analysis::controlLimits({1.0, 3.0, 2.0, 4.0});
    EXPECT_DOUBLE_EQ(c.centre, 2.5);
    // Stops here if one of them is missing, since the lines below read all three.
    ASSERT_TRUE(c.sigma && c.lower && c.upper);
    EXPECT_NEAR(*c.sigma, 1.4775414, kTolerance);
    // The lower limit may fall below zero although all the values are positive; it is not cut off
    // there.
    EXPECT_NEAR(*c.lower, -1.9326241, kTolerance);
    EXPECT_NEAR(*c.upper, 6.9326241, kTolerance);

    // A single value has a centre but no moving range, hence no sigma and no limits.
    const auto one = analysis::controlLimits({7.0});
    EXPECT_DOUBLE_EQ(one.centre, 7.0);
    EXPECT_FALSE(one.sigma || one.lower || one.upper);
    EXPECT_FALSE(analysis::controlLimits({}).upper);
}

struct ProposalCase
{
    const char* what;
    double sigma;
    std::int64_t n;
    Limits current;
    // In a proposed case, an empty side means that the proposal must leave that side open.
    std::optional<double> low;
    std::optional<double> high;
    bool proposed;
};

TEST(Proposal, MeanPlusMinusKSigmaNeverWiderThanThePlan)
{
    // Mean 5, k = 4.
    const ProposalCase cases[] = {
        {"inside the plan's limits", 0.01, 50, {"range", 4.8, 5.2}, 4.96, 5.04, true},
        {"wider than the plan: the plan's limits stay",
         0.1,
         50,
         {"range", 4.8, 5.2},
         4.8,
         5.2,
         true},
        {"one side narrowed, the other kept", 0.03, 50, {"range", 4.9, 5.5}, 4.9, 5.12, true},
        {"a one-sided limit stays one-sided",
         0.01,
         50,
         {"at_most", std::nullopt, 5.2},
         std::nullopt,
         5.04,
         true},
        {"no spread", 0.0, 50, {"range", 4.8, 5.2}, std::nullopt, std::nullopt, false},
        {"one value", 0.0, 1, {"range", 4.8, 5.2}, std::nullopt, std::nullopt, false},
        {"nothing to narrow",
         0.01,
         50,
         {"none", std::nullopt, std::nullopt},
         std::nullopt,
         std::nullopt,
         false},
    };
    for (const ProposalCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Just the count, the mean and sigma are filled in, so the proposal has to work from these
        // alone.
        analysis::Capability spread;
        spread.n = c.n;
        spread.mean = 5.0;
        // Below two values sigma stays unset, as capability() leaves it, and the 0.0 of the "one
        // value" case is not used.
        if (c.n >= 2)
            spread.sigma = c.sigma;
        const auto p = analysis::proposeLimits(spread, 4.0, c.current);
        ASSERT_EQ(p.limits.has_value(), c.proposed);
        // A refusal must carry a note, and a proposal must not.
        EXPECT_EQ(p.note.empty(), c.proposed);
        // Without a proposal there are no limits to read below.
        if (!c.proposed)
            continue;
        ASSERT_EQ(p.limits->low.has_value(), c.low.has_value());
        ASSERT_EQ(p.limits->high.has_value(), c.high.has_value());
        if (c.low)
        {
            // Tighter than kTolerance, because the expected limits are exact decimals and only the
            // rounding of doubles has to be allowed for.
            EXPECT_NEAR(*p.limits->low, *c.low, 1e-12);
        }
        if (c.high)
        {
            EXPECT_NEAR(*p.limits->high, *c.high, 1e-12);
        }
    }
    // The Cpk a proposal gives: 4 sigma each side is 4 / 3.
    EXPECT_NEAR(*analysis::cpkOf(5.0, 0.01, {"range", 4.96, 5.04}), 4.0 / 3.0, 1e-9);
}

} // namespace
