/*
 * Reads, checks and describes the sampling settings that the analog step kinds have in common. A
 * kind's reader calls readInput and readAnalog first and then passes its voltages to
 * checkHeadroom, which needs the finished range and tolerances. Faults are collected rather than
 * ending the reading, and readAnalog returns a setup when it added none. addVoltageMeasurements
 * later lists the mean and noise that such a setup leads to.
 */
#include "autotest/kinds/AnalogSetup.h"

#include "autotest/JsonReader.h"
#include "autotest/Measurements.h"
#include "autotest/Plan.h"
#include "module/Analog.h"

#include <cmath>

namespace autotest
{

namespace
{

// Used when a plan leaves the key out. They differ from AnalogSetup's own initial values (0 ms, 1
// sample), which hold for a setup not read from a plan.
constexpr unsigned kDefaultSettleMs = 10;
constexpr unsigned kDefaultSamples = 10;

// Largest share of a level its limit may grow by: a gain error of 100 % is no longer a limit.
constexpr double kMaxTolerancePerV = 1.0;

} // namespace

std::vector<std::string_view> analogKeys(std::initializer_list<std::string_view> own)
{
    // These are the keys readInput and readAnalog ask for; a new shared field belongs in both
    // places. The views do not own their text, so callers pass literals or other text that
    // outlives the result.
    std::vector<std::string_view> keys = {"input",           "range_v",     "resolution_bits",
                                          "settle_ms",       "samples",     "tolerance_v",
                                          "tolerance_per_v", "max_noise_v", "raw"};
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

void checkHeadroom(double v, const AnalogSetup& a, const std::string& path,
                   const std::string& shown, Faults& faults)
{
    const double magnitude = std::fabs(v);
    // On the 10 V range with 0.01 per volt and 0.05 V, 9.8 V reaches 9.8 + 0.098 + 0.05 = 9.948 V
    // and is accepted; 9.9 V reaches 10.049 V and is refused. Touching full scale exactly is
    // refused too.
    if (magnitude > a.fullScaleV)
        faults.add(path, shown + " is outside the input range +-" + num(a.fullScaleV) + " V");
    else if (magnitude + a.tolerancePerV * magnitude + a.toleranceV >= a.fullScaleV)
        faults.add(path, shown + " lies within its tolerance of the \xC2\xB1" + num(a.fullScaleV) +
                             " V range's full scale; a gain error would hide behind clipping");
}

std::optional<AnalogSetup> readAnalog(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogSetup a;
    if (const Json* r = o.raw("range_v", false))
    {
        if (const auto v = o.numberOf(*r, o.at("range_v")))
        {
            // Code 0 means that no range matches. The 10 V default then stays in place, so the
            // later checks still have a full scale to compare with.
            const std::uint8_t code = modul::rangeCodeOf(*v);
            if (code == 0)
                faults.add(o.at("range_v"),
                           "must be one of 10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625, not " +
                               num(*v));
            else
            {
                a.rangeCode = code;
                a.fullScaleV = *v;
            }
        }
    }
    if (const Json* r = o.raw("resolution_bits", false))
    {
        if (const auto bits = o.integerOf(*r, o.at("resolution_bits"), 0, 64))
        {
            if (*bits != 16 && *bits != 24)
                faults.add(o.at("resolution_bits"),
                           "must be 16 or 24, not " + std::to_string(*bits));
            a.resolution24 = *bits == 24;
        }
    }
    a.settleMs = static_cast<unsigned>(
        o.integer("settle_ms", false, 0, kMaxSettleMs).value_or(kDefaultSettleMs));
    a.samples = static_cast<unsigned>(
        o.integer("samples", false, 1, kMaxSamples).value_or(kDefaultSamples));
    if (const auto t = o.number("tolerance_v", true))
    {
        if (*t <= 0.0)
            faults.add(o.at("tolerance_v"), "must be greater than 0, not " + num(*t) +
                                                " (the low limit would lie above the high)");
        else if (*t >= a.fullScaleV)
            faults.add(o.at("tolerance_v"), "must be below the range's full scale " +
                                                num(a.fullScaleV) + " V, not " + num(*t));
        // Stored even after a fault, as are the fields below; the final count check discards the
        // whole setup.
        a.toleranceV = *t;
    }
    if (const auto k = o.number("tolerance_per_v", false))
    {
        // At 5 V, 0.002 per volt with a tolerance_v of 0.01 allows 0.01 + 0.01 = 0.02 V either
        // way, so 4.98 to 5.02 V.
        if (*k < 0.0 || *k >= kMaxTolerancePerV)
            faults.add(o.at("tolerance_per_v"), "must be 0 or more and below " +
                                                    num(kMaxTolerancePerV) + ", not " + num(*k));
        a.tolerancePerV = *k;
    }
    a.keepRaw = o.boolean("raw").value_or(false);
    // Comes after samples because a noise limit needs at least two of them; the default of 10
    // satisfies it.
    if (const auto n = o.number("max_noise_v", false))
    {
        if (*n <= 0.0)
            faults.add(o.at("max_noise_v"), "must be greater than 0, not " + num(*n));
        else if (a.samples < 2)
            faults.add(o.at("samples"), "must be at least 2 when max_noise_v is set (the noise is "
                                        "the samples' standard deviation)");
        a.maxNoiseV = *n;
    }
    if (faults.count() != before)
        return std::nullopt;
    return a;
}

std::optional<int> readInput(const JsonObject& o)
{
    const auto v = o.integer("input", true, 0, kAinChannels - 1);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

void addVoltageMeasurements(const StepIds& ids, const std::string& condition, const AnalogSetup& a,
                            double expected, std::vector<Measurement>& out)
{
    const auto id = [&](const char* quantity)
    { return condition.empty() ? ids.id(quantity) : ids.id(condition, quantity); };
    out.push_back(meanMeasurement(id("mean"), {}, a, expected));
    out.push_back(noiseMeasurement(id("sigma"), {}, a));
}

} // namespace autotest
