// How a plan's steps meet the module on the wire. The analog steps are grouped into
// measurement starts, one for each set of inputs that can be configured together; a start's
// captures carry every input it configured, and the loopback levels run in phases in which
// both outputs are set at once (level i of each output side by side). Digital loopbacks and
// the XDIN read need no measurement: they are done while the analog part waits for its start,
// settle times and capture spacing. Pure: no traffic, no clock. The engine carries a schedule
// out; planCost counts it. Each step is laid out as its kind's entry (StepKinds.h) says.
#pragma once

#include "autotest/Plan.h"
#include "module/Analog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace autotest
{

// What a measured step samples (its kind's entry says, StepKinds.h): one input, configured as
// its analog fields say, either read at a known voltage or looped back from `output` at each of
// `levelCodes` in turn.
struct SampledInput
{
    int input = 0;
    AnalogSetup analog;
    std::optional<int> output;
    std::vector<std::uint16_t> levelCodes;
};

// What the background steps add to a plan's least cost (each kind's entry adds its own).
struct BackgroundCost
{
    std::uint64_t exchanges = 0;
    double waitsMs = 0.0;             // waits between their own exchanges
    std::optional<std::uint8_t> dout; // as they leave DOUT: the safe state writes it back to 0
};

// One level of a loopback step, measured in one phase.
struct LevelTask
{
    std::size_t step = 0;  // index in plan.steps
    std::size_t level = 0; // index in the step's levels
    int output = 0;
    std::uint16_t code = 0;
    std::size_t slot = 0; // the input's position in each capture
    unsigned samples = 1; // from the first captures of the phase
    unsigned settleMs = 0;
};

// An analog-input step: its samples come from the first captures of its start.
struct InputTask
{
    std::size_t step = 0;
    std::size_t slot = 0;
    unsigned samples = 1;
    unsigned settleMs = 0; // after the start
};

struct Phase
{
    // The DAC codes the phase needs; nullopt leaves that output as it is.
    std::array<std::optional<std::uint16_t>, kAoutChannels> codes;
    std::vector<LevelTask> levels;
    unsigned captures = 0;
    unsigned settleMs = 0; // from the last output write to the phase's first capture
};

struct MeasurementStart
{
    modul::AinSetup setup; // channels ascending, each with its own configuration
    std::vector<InputTask> inputs;
    std::vector<Phase> phases; // at least one
    // From the start to its first capture: the module's start time, or an input's longer
    // settle time.
    unsigned firstCaptureMs = 0;
    std::vector<std::size_t> steps; // the steps measured in it, in plan order
};

struct Schedule
{
    std::vector<std::size_t> immediate; // identification: judged without traffic
    std::vector<MeasurementStart> starts;
    std::vector<std::size_t> background; // digital loopbacks and XDIN reads, in plan order
};

// The schedule of the steps `steps` (indices into plan.steps, ascending). Steps go into the
// first start that can take them, in plan order: a start can take an input that it has not
// configured yet (as long as a capture stays within its 12 bytes), or one it configured alike
// for the same use (read at a known voltage, or looped back from the same output).
Schedule makeSchedule(const Plan& plan, std::span<const std::size_t> steps);

// The least a plan costs on a VORN-7241 on which every step passes, counted from the
// protocol's rules: one exchange per register or FIFO command, three per capture, a start
// of four (stop, configuration, divider, start; three once the divider is set), one write of
// both outputs per phase whose levels change, two per digital pattern (DOUT write, DIN read),
// one XDIN read, and the safe state's writes of what is not already safe.
struct PlanCost
{
    std::uint64_t startExchanges = 0;
    std::uint64_t captures = 0; // three exchanges each
    std::uint64_t outputWrites = 0;
    std::uint64_t backgroundExchanges = 0; // digital patterns and XDIN
    std::uint64_t safeStateWrites = 0;
    std::uint64_t exchanges = 0; // all of them
    // The analog part's waits at the round trip: the start time, settle times and capture
    // spacing that its own exchanges do not fill.
    double analogWaitsMs = 0.0;
    // The shortest run: every exchange one round trip, and of the analog waits only what the
    // background exchanges cannot fill.
    double boundMs = 0.0;
};
PlanCost planCost(const Plan& plan, double roundTripMs);

} // namespace autotest
