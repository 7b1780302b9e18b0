// A test plan: which functions of a module are exercised, at which levels, and within which
// limits. Read from a JSON file (the format is described in docs/manual/plans.md) and refused as a
// whole if anything in it is wrong, so that nothing runs on a plan that cannot be meant.
#pragma once

#include "autotest/kinds/List.h"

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

// The kinds of step, one unit each (kinds/List.h): the enum and the variant of their records
// follow the list's order, so a kind's enumerator is its record's index in the variant.
enum class StepKind
{
#define AUTOTEST_STEP_KIND_ENUMERATOR(Kind) Kind,
    AUTOTEST_STEP_KINDS(AUTOTEST_STEP_KIND_ENUMERATOR)
#undef AUTOTEST_STEP_KIND_ENUMERATOR
};
// "identification", "analog_loopback", "analog_input", "digital_loopback", "xdin".
std::string_view stepKindName(StepKind kind);

// The leading void only takes the comma before the first record.
template <typename Unused, typename... Records> using StepRecords = std::variant<Records...>;
#define AUTOTEST_STEP_RECORD(Kind) , Kind##Step
using StepBody = StepRecords<void AUTOTEST_STEP_KINDS(AUTOTEST_STEP_RECORD)>;
#undef AUTOTEST_STEP_RECORD

struct PlanStep
{
    std::string id;
    std::string title;
    StepKind kind = StepKind::Identification;
    StepBody body;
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
