// The kinds of plan step, one table entry each: the fields a step of the kind has, how they
// are read, the title it gets when the plan gives none, which modules it applies to, and how
// the engine runs it and lays out its traffic. Each kind's entry lives in its own unit with
// its record (kinds/<Kind>.cpp); a new kind is such a unit and its name in kinds/List.h, which
// the table is made from.
#pragma once

#include "autotest/JsonReader.h"
#include "autotest/Plan.h"
#include "autotest/Result.h"
#include "autotest/Schedule.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace autotest
{

class StepRunner;
struct StepState;

// How a step of the kind meets the module.
enum class StepTraffic
{
    None,       // judged when the run begins, from the identity read as the module was opened
    Measured,   // sampled in the schedule's measurement starts
    Background, // exchanges of its own, made while the measurement waits
};

struct StepKindEntry
{
    StepKind kind = StepKind::Identification; // set by the table, from the list's order
    std::string_view name;                    // as the plan writes it
    // The step's own keys, besides "id", "kind" and "title".
    std::vector<std::string_view> keys;
    // The step's fields, each fault reported under the step's path; nullopt when any was wrong.
    std::optional<StepBody> (*read)(const JsonObject& step, Faults& faults) = nullptr;
    // The title when the plan gives none.
    std::string (*title)(const StepBody& body) = nullptr;
    // Applicability: only a module with the analog outputs (the VORN-7241) can run the kind.
    // A plan for the VORN-7240 alone is refused with such a step; on a VORN-7240 the step is
    // skipped.
    bool needsOutputs = false;

    // ---- the runner: the engine hands each step to its kind as the schedule reaches it ----

    StepTraffic traffic = StepTraffic::None;
    // None: the step judged, in plan order before any traffic.
    void (*judge)(StepRunner& runner, std::size_t step) = nullptr;
    // Measured: the input the step samples and how (the schedule puts it into a start), and
    // its judging each time one set of its samples is in: the loopback level `set`, or an
    // input's only set (0). The samples are in the step's state.
    SampledInput (*sampled)(const StepBody& body) = nullptr;
    void (*judgeSamples)(StepRunner& runner, std::size_t step, std::size_t set) = nullptr;
    // Background: the step's operations (each carried out by `operate`, in turn, when the
    // schedule has time for it) and what they add to the plan's least cost.
    std::size_t (*operations)(const StepBody& body) = nullptr;
    void (*operate)(StepRunner& runner, std::size_t step) = nullptr;
    void (*cost)(const StepBody& body, BackgroundCost& cost) = nullptr;

    // The measurement the step was taking when it ended in ERROR, before any narrowing and
    // without a value; nullptr or nullopt: none.
    std::optional<Measurement> (*interrupted)(const PlanStep& step, StepState& state) = nullptr;
    // The voltage measurements the step takes, with the limits it gives them and without
    // values, for the plan's narrowed limits; nullptr: none.
    void (*voltages)(const PlanStep& step, std::vector<Measurement>& out) = nullptr;
};

// A kind's reader as the table holds it: its record's reader, the record put into the variant.
template <auto Read> std::optional<StepBody> readBody(const JsonObject& o, Faults& faults)
{
    auto s = Read(o, faults);
    if (!s)
        return std::nullopt;
    return StepBody(std::move(*s));
}

std::span<const StepKindEntry> stepKinds();
// The entry of a kind; every kind has one.
const StepKindEntry& stepKindEntry(StepKind kind);
// The entry of the kind whose record the body holds.
const StepKindEntry& stepKindOf(const StepBody& body);
// The entry named so in a plan, nullptr for none.
const StepKindEntry* findStepKind(std::string_view name);
// "identification, analog_loopback, ..." for messages.
std::string stepKindNames();

} // namespace autotest
