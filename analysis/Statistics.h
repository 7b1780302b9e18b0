// The arithmetic of the yield and capability figures, apart from where the data comes from, so
// that each formula can be checked against figures worked out by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace analysis
{

// Below this Cpk a process is not taken for capable (four sigma from the nearer limit).
inline constexpr double kCpkTarget = 1.33;

// A share of a group: `passed` of `total`; none for an empty group (nothing to divide by).
struct Share
{
    std::int64_t passed = 0;
    std::int64_t total = 0;
    std::optional<double> value() const;
};

// A measurement's limits as the plan judged it: kind "range" uses both, "at_least" the low one,
// "at_most" the high one; "equal" and "none" give no limits to compare a spread with.
struct Limits
{
    std::string kind = "none";
    std::optional<double> low;
    std::optional<double> high;
};
// The limits the kind actually judges against (the others dropped).
Limits judgedLimits(const Limits& stored);

// The spread of a measurement's values and its capability against its limits.
struct Capability
{
    std::int64_t n = 0;
    double mean = 0.0;
    std::optional<double> sigma; // sample standard deviation (n - 1); none for n < 2
    double min = 0.0;
    double max = 0.0;
    std::optional<double> cpk;
    std::string note; // why there is no Cpk, or that it is below kCpkTarget; empty otherwise
    bool belowTarget() const { return cpk.has_value() && *cpk < kCpkTarget; }
};

// The sums of one group of values taken relative to a shift near them (the measurement's
// nominal value), so that the squares do not cancel: n, sum(x - shift), sum((x - shift)^2).
struct ShiftedSums
{
    std::int64_t n = 0;
    double shift = 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
};
// The count, mean and sum of squared deviations from the mean of several such groups together
// (each group's own first, then combined pairwise).
struct Moments
{
    std::int64_t n = 0;
    double mean = 0.0;
    double sumSquaredDeviations = 0.0;
};
Moments combined(const std::vector<ShiftedSums>& groups);

// From the count, mean, sum of squared deviations from that mean, extremes and the limits:
// sigma = sqrt(ssd / (n - 1)); Cpk = min(USL - mean, mean - LSL) / (3 sigma), the one side
// alone when only one limit is judged; none (with the reason in the note) for n < 2, sigma = 0
// or no limits.
Capability capability(std::int64_t n, double mean, double sumSquaredDeviations, double min,
                      double max, const Limits& limits);

// The Cpk the limits give to a spread (none when they cannot, as above).
std::optional<double> cpkOf(double mean, std::optional<double> sigma, const Limits& limits);

// The bins of a histogram that shows both the values and the limits: from the lower of the
// smallest value and the low limit to the higher of the largest value and the high limit, in
// `bins` equal bins (an empty span widened around its one value).
struct BinLayout
{
    double low = 0.0;
    double width = 1.0;
    int bins = 1;
};
BinLayout binLayout(double min, double max, const Limits& limits, int bins);

// The counts of the bins from how many values lie below each inner edge (bins - 1 of them,
// rising) and how many there are: bin 0 below edge 1, bin k between edges k and k + 1, the last
// from the last edge up (the span's top value included).
std::vector<std::int64_t> binCounts(const std::vector<std::int64_t>& belowEdge, std::int64_t n);

// An individuals control chart: the centre line at the mean of the values, the limits at
// centre +- 3 sigma with sigma estimated from the mean moving range (MR / 1.128), so that a
// drift between runs does not widen its own limits. No limits for fewer than two values.
struct ControlLimits
{
    double centre = 0.0;
    std::optional<double> sigma;
    std::optional<double> lower;
    std::optional<double> upper;
};
ControlLimits controlLimits(const std::vector<double>& values);

// Limits proposed from a spread: mean +- k sigma, never wider than the current limits and of
// the same kind (a side the plan does not judge stays unjudged). None, with a reason, when the
// spread gives nothing to go by (n < 2 or sigma = 0).
struct Proposal
{
    std::optional<Limits> limits;
    std::string note;
};
Proposal proposeLimits(const Capability& spread, double k, const Limits& current);

} // namespace analysis
