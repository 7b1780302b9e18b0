/*
 * Turns the sums, extremes and limits of a measurement into capability, histogram layout, chart
 * limits and proposed limits, keeping no state between calls. Sums taken per group pass through
 * combined() into one mean and one sum of squared deviations; capability() makes sigma and Cpk of
 * them, and proposeLimits() starts from that result. Functions that take limits reduce them with
 * judgedLimits() first, so a limit stored for a side its kind does not judge has no effect.
 */
#include "analysis/Statistics.h"

#include <algorithm>
#include <cmath>

namespace analysis
{

namespace
{

// The mean moving range of two successive values is this many sigmas (d2 for n = 2).
constexpr double kMovingRangeD2 = 1.128;

} // namespace

std::optional<double> Share::value() const
{
    if (total <= 0)
        return std::nullopt;
    return static_cast<double>(passed) / static_cast<double>(total);
}

// Each group's squares are first moved from its shift to its own mean. Example: {1, 3} has mean 2
// and squares 2, {5, 7} mean 6 and squares 2; delta is 4, so the total is 2 + 2 + 16 * 2 * 2 / 4 =
// 20 around mean 4.
Moments combined(const std::vector<ShiftedSums>& groups)
{
    Moments all;
    for (const ShiftedSums& g : groups)
    {
        if (g.n <= 0)
            continue;
        const double n = static_cast<double>(g.n);
        const double offset = g.sum / n;
        const Moments one{g.n, g.shift + offset, std::max(0.0, g.sumSquares - g.sum * offset)};
        if (all.n == 0)
        {
            all = one;
            continue;
        }
        // Two groups' deviations meet at the distance of their means, weighted by their sizes.
        const double na = static_cast<double>(all.n);
        const double delta = one.mean - all.mean;
        const double total = na + n;
        all.sumSquaredDeviations += one.sumSquaredDeviations + delta * delta * na * n / total;
        all.mean += delta * n / total;
        all.n += g.n;
    }
    return all;
}

Limits judgedLimits(const Limits& stored)
{
    Limits l;
    l.kind = stored.kind;
    if (stored.kind == "range" || stored.kind == "at_least")
        l.low = stored.low;
    if (stored.kind == "range" || stored.kind == "at_most")
        l.high = stored.high;
    return l;
}

// Example: mean 5, sigma 0.5 and limits 4 to 7 give 1.33 above and 0.67 below, so 0.67. A mean
// outside a limit gives a negative Cpk.
std::optional<double> cpkOf(double mean, std::optional<double> sigma, const Limits& limits)
{
    const Limits judged = judgedLimits(limits);
    if (!sigma || !(*sigma > 0.0) || (!judged.low && !judged.high))
        return std::nullopt;
    std::optional<double> cpk;
    if (judged.high)
        cpk = (*judged.high - mean) / (3.0 * *sigma);
    if (judged.low)
    {
        const double lower = (mean - *judged.low) / (3.0 * *sigma);
        cpk = cpk ? std::min(*cpk, lower) : lower;
    }
    return cpk;
}

Capability capability(std::int64_t n, double mean, double sumSquaredDeviations, double min,
                      double max, const Limits& limits)
{
    Capability c;
    c.n = n;
    c.mean = mean;
    c.min = min;
    c.max = max;
    if (n < 2)
    {
        c.note = "méně než 2 hodnoty: rozptyl nelze určit";
        return c;
    }
    // A sum of squares computed apart from the mean can come out a hair below zero.
    c.sigma = std::sqrt(std::max(0.0, sumSquaredDeviations) / static_cast<double>(n - 1));
    const Limits judged = judgedLimits(limits);
    // Asked before the missing limits: judgedLimits() drops both limits of "equal" too, and the
    // note would then name the wrong reason.
    if (limits.kind == "equal")
        c.note = "hodnota se porovnává s očekávanou: Cpk nelze určit";
    else if (!judged.low && !judged.high)
        c.note = "bez mezí: Cpk nelze určit";
    else if (!(*c.sigma > 0.0))
        c.note = "nulový rozptyl: Cpk nelze určit";
    else
    {
        c.cpk = cpkOf(mean, c.sigma, judged);
        if (c.belowTarget())
            c.note = "Cpk pod 1,33: proces není způsobilý";
    }
    return c;
}

BinLayout binLayout(double min, double max, const Limits& limits, int bins)
{
    const Limits judged = judgedLimits(limits);
    double low = judged.low ? std::min(min, *judged.low) : min;
    double high = judged.high ? std::max(max, *judged.high) : max;
    // A single value of 5 without limits gives 4.95 to 5.05; at 0, where one per cent is nothing,
    // -0.5 to 0.5.
    if (!(high > low))
    {
        const double half = low == 0.0 ? 0.5 : std::abs(low) * 0.01;
        low -= half;
        high += half;
    }
    BinLayout b;
    b.bins = std::max(1, bins);
    b.low = low;
    b.width = (high - low) / b.bins;
    return b;
}

// Differences of a running count: belowEdge {2, 5} with n = 9 gives 2, 3 and 4. Without edges one
// bin holds all n.
std::vector<std::int64_t> binCounts(const std::vector<std::int64_t>& belowEdge, std::int64_t n)
{
    std::vector<std::int64_t> counts;
    counts.reserve(belowEdge.size() + 1);
    std::int64_t before = 0;
    for (const std::int64_t below : belowEdge)
    {
        counts.push_back(below - before);
        before = below;
    }
    counts.push_back(n - before);
    return counts;
}

// The values must come in time order, as sigma rests on neighbours: 1, 3, 2 have ranges 2 and 1,
// mean 1.5, so sigma is 1.5 / 1.128 = 1.33.
ControlLimits controlLimits(const std::vector<double>& values)
{
    ControlLimits c;
    if (values.empty())
        return c;
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    c.centre = sum / static_cast<double>(values.size());
    if (values.size() < 2)
        return c;
    double ranges = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i)
        ranges += std::abs(values[i] - values[i - 1]);
    c.sigma = ranges / static_cast<double>(values.size() - 1) / kMovingRangeD2;
    c.lower = c.centre - 3.0 * *c.sigma;
    c.upper = c.centre + 3.0 * *c.sigma;
    return c;
}

// Example: mean 5, sigma 0.1 and k = 4 give 4.6 to 5.4; current limits 4.5 to 5.2 turn that into
// 4.6 to 5.2.
Proposal proposeLimits(const Capability& spread, double k, const Limits& current)
{
    Proposal p;
    if (spread.n < 2 || !spread.sigma)
    {
        p.note = "méně než 2 hodnoty";
        return p;
    }
    if (!(*spread.sigma > 0.0))
    {
        p.note = "nulový rozptyl";
        return p;
    }
    const Limits judged = judgedLimits(current);
    if (!judged.low && !judged.high)
    {
        p.note = "měření nemá meze";
        return p;
    }
    Limits l = judged;
    if (judged.low)
        l.low = std::max(*judged.low, spread.mean - k * *spread.sigma);
    if (judged.high)
        l.high = std::min(*judged.high, spread.mean + k * *spread.sigma);
    // A spread off-centre enough to cross the far limit leaves nothing between: keep the plan's.
    if (l.low && l.high && *l.low > *l.high)
    {
        p.note = "průměr příliš blízko meze";
        return p;
    }
    p.limits = l;
    return p;
}

} // namespace analysis
