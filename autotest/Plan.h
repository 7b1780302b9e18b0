// A test plan: which functions of a module are exercised, at which levels, and within which
// limits. Read from a JSON file (the format is described in docs/manual/plans.md) and refused as a
// whole if anything in it is wrong, so that nothing runs on a plan that cannot be meant.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace autotest
{

inline constexpr int kPlanVersion = 1;
inline constexpr std::string_view kVorn7240 = "VORN-7240";
inline constexpr std::string_view kVorn7241 = "VORN-7241"; // the variant with AOUT0 and AOUT1

inline constexpr int kAinChannels = 16;
inline constexpr int kAoutChannels = 2;
inline constexpr double kAoutLimitV = 10.0; // the outputs span -10 V .. +10 V

// Bounds the plan may ask for; beyond them a value is taken for a mistake.
inline constexpr unsigned kMaxSettleMs = 10000;
inline constexpr unsigned kMaxSamples = 1000;
inline constexpr std::size_t kMaxSteps = 200;
inline constexpr std::size_t kMaxLevels = 100;
inline constexpr std::size_t kMaxPatterns = 256;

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

struct IdentificationStep
{
    bool serialRequired = true;
    std::optional<bool> running;   // Status1.0 RUN
    std::optional<bool> ioPowerOk; // Status1.1
    std::optional<int> initStatus; // 0..3
    std::uint8_t flagsMask = 0;    // Flags.0..3 that are judged
    std::uint8_t flagsExpected = 0;
    std::optional<bool> dipSwitch2;
};

struct AnalogLoopbackStep
{
    int output = 0; // AOUT0 or AOUT1
    int input = 2;
    // The levels in the order they are set: the nominal voltage and the DAC code written for
    // it, the same length. A plan gives either volts ("levels_v", the code rounded to the
    // nearest) or codes ("levels_code", the volts exact), so that a level can set chosen DAC
    // bits. Two loopback steps on different outputs are run side by side: level i of each is
    // set at the same time.
    std::vector<double> levelsV;
    std::vector<std::uint16_t> levelCodes;
    AnalogSetup analog;
};

struct AnalogInputStep
{
    int input = 0;
    double expectedV = 0.0;
    AnalogSetup analog;
};

struct DigitalLoopbackStep
{
    std::vector<std::uint8_t> patterns; // written to DOUT, expected back on DIN
    unsigned settleMs = 0;              // between the write and the read
};

struct XdinStep
{
    std::optional<int> expected; // 0 or 1; nullopt: read and reported, not judged
};

enum class StepKind
{
    Identification,
    AnalogLoopback,
    AnalogInput,
    DigitalLoopback,
    Xdin,
};
// "identification", "analog_loopback", "analog_input", "digital_loopback", "xdin".
std::string_view stepKindName(StepKind kind);

struct PlanStep
{
    std::string id;
    std::string title;
    StepKind kind = StepKind::Identification;
    std::variant<IdentificationStep, AnalogLoopbackStep, AnalogInputStep, DigitalLoopbackStep,
                 XdinStep>
        body;
};

// A voltage measurement's limits as the plan narrows them ("limits": {"<measurement id>":
// {"low": ..., "high": ...}}), for example limits proposed from the spread of earlier runs. A
// narrowed limit lies inside the step's own (the plan is refused otherwise); a side not given
// keeps the step's limit.
struct NarrowedLimit
{
    std::string id;
    std::optional<double> low;
    std::optional<double> high;
};

// The module makes a fresh sample set about every 20 ms (the live view's period); captures
// closer together may return the same set again, so they are spaced at least this far apart.
inline constexpr unsigned kDefaultMinCaptureIntervalMs = 20;

struct Plan
{
    std::string name;
    std::string description;
    std::vector<std::string> modules; // module types the plan is written for
    std::vector<PlanStep> steps;
    unsigned minCaptureIntervalMs = kDefaultMinCaptureIntervalMs; // "min_capture_interval_ms"
    bool keepRaw = false;                                         // "raw": every step keeps samples
    std::vector<NarrowedLimit> narrowedLimits;                    // "limits"
    std::string hash; // SHA-256 of the canonical content, lower-case hex
    std::string text; // the JSON text the plan was read from
};

// The outcome of reading a plan: the plan, or every fault found, each "path: what is wrong"
// (for example "steps[2].tolerance_v: must be greater than 0, not -0.01").
struct PlanParse
{
    std::optional<Plan> plan;
    std::vector<std::string> errors;
};

PlanParse parsePlan(std::string_view jsonText);

// The plan for the standard test adapter, as JSON text and parsed: the production plan.
inline constexpr std::string_view kDefaultPlanKey = "standardni";
std::string_view defaultPlanText();
Plan defaultPlan();
// The full plan ("uplny") as JSON text: the production plan and every other input range.
std::string_view fullPlanText();

// The plans built into the tool: the production plan ("standardni", the default) and the full
// one ("uplny": every input range and both resolutions, for incoming inspection and repairs).
struct BuiltinPlan
{
    std::string_view key; // ASCII, as the command line names it
    std::string_view text;
};
std::span<const BuiltinPlan> builtinPlans();
// The parsed built-in plan of that key; nullopt for none.
std::optional<Plan> builtinPlan(std::string_view key);

} // namespace autotest
