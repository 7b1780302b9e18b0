// The kinds of plan step, one table entry each: the fields a step of the kind has, how they
// are read, the title it gets when the plan gives none, how the engine runs it and which
// modules it applies to. A new kind is a record in Plan.h, an entry here and its runner.
#pragma once

#include "autotest/JsonReader.h"
#include "autotest/Plan.h"
#include "autotest/Result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace autotest
{

using StepBody = decltype(PlanStep::body);

// The engine's entry for a step of the kind (Engine.cpp): an identification is judged at once,
// every other step is handed to the run's schedule, which makes its traffic and judges it.
class StepRunner;
using StepRun = void (*)(StepRunner& runner, const PlanStep& step, StepResult& result);

// The runners of the kinds, in Engine.cpp.
void runIdentification(StepRunner& runner, const PlanStep& step, StepResult& result);
void runAnalogLoopback(StepRunner& runner, const PlanStep& step, StepResult& result);
void runAnalogInput(StepRunner& runner, const PlanStep& step, StepResult& result);
void runDigitalLoopback(StepRunner& runner, const PlanStep& step, StepResult& result);
void runXdin(StepRunner& runner, const PlanStep& step, StepResult& result);

struct StepKindEntry
{
    StepKind kind;
    std::string_view name; // as the plan writes it
    // The step's own keys, besides "id", "kind" and "title".
    std::vector<std::string_view> keys;
    // The step's fields, each fault reported under the step's path; nullopt when any was wrong.
    std::optional<StepBody> (*read)(const JsonObject& step, Faults& faults);
    // The title when the plan gives none.
    std::string (*title)(const StepBody& body);
    StepRun run;
    // Applicability: only a module with the analog outputs (the VORN-7241) can run the kind.
    // A plan for the VORN-7240 alone is refused with such a step; on a VORN-7240 the step is
    // skipped.
    bool needsOutputs;
};

std::span<const StepKindEntry> stepKinds();
// The entry of a kind; every kind has one.
const StepKindEntry& stepKindEntry(StepKind kind);
// The entry named so in a plan, nullptr for none.
const StepKindEntry* findStepKind(std::string_view name);
// "identification, analog_loopback, ..." for messages.
std::string stepKindNames();

} // namespace autotest
