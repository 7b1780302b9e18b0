// What the analog step kinds share: how their input is sampled and judged, and the reading of
// those fields from a plan.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autotest
{

class JsonObject;
class Faults;
struct Measurement;
class StepIds;

// How one analog input is sampled and judged.
struct AnalogSetup
{
    std::uint8_t rangeCode = 1; // 1..7 as the module's configuration byte carries it
    double fullScaleV = 10.0;   // 10, 5, 2.5, 1.25, 0.625, 0.3125 or 0.15625
    bool resolution24 = false;
    unsigned settleMs = 0; // before the first sample of each level (or of the input)
    unsigned samples = 1;  // averaged; the noise is their standard deviation
    // The mean is judged inside expected +- (tolerancePerV * |expected| + toleranceV): a limit
    // that may grow with the level (a gain error is a share of it).
    double toleranceV = 0.0;
    double tolerancePerV = 0.0;
    std::optional<double> maxNoiseV; // nullopt: the noise is reported (INFO), not judged
    bool keepRaw = false;            // the samples go into the record with their mean and sigma
};

// The keys every analog step shares, and those of the kind.
std::vector<std::string_view> analogKeys(std::initializer_list<std::string_view> own);

// Range, resolution, settle time, samples, limits; nullopt when any was wrong.
std::optional<AnalogSetup> readAnalog(const JsonObject& o, Faults& faults);

// "input": 0 to 15 (the fault goes to `faults` of `o`).
std::optional<int> readInput(const JsonObject& o);

// A level must lie inside the input range with its whole tolerance band: at full scale the
// converter clips, so a gain error that pushes the reading further out would not be seen and
// the level would pass. `shown` is the level as the plan gives it.
void checkHeadroom(double v, const AnalogSetup& a, const std::string& path,
                   const std::string& shown, Faults& faults);

// The mean and the noise an analog step takes at one condition (empty: the step's only one),
// with the limits the step gives them and without values.
void addVoltageMeasurements(const StepIds& ids, const std::string& condition, const AnalogSetup& a,
                            double expected, std::vector<Measurement>& out);

} // namespace autotest
