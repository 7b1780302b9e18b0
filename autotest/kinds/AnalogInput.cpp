/*
 * Measures one input at a known voltage and judges its samples against that voltage.
 * readAnalogInput turns the step's JSON into an AnalogInputStep, and entry offers the run
 * functions that work on it: sampled says what to capture, judgeInput judges the samples once they
 * are in. The step has a single condition, so the condition text stays empty and judgeInput
 * ignores the level index.
 */
#include "autotest/kinds/AnalogInput.h"

#include "autotest/Measurements.h"
#include "autotest/StepKinds.h"
#include "autotest/StepRunner.h"

#include <cstdio>

namespace autotest
{

namespace
{

std::optional<AnalogInputStep> readAnalogInput(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogInputStep s;
    const auto input = readInput(o);
    const auto analog = readAnalog(o, faults);
    const auto expected = o.number("expected_v", true);
    // Headroom depends on the voltage and the range, so it is checked when both could be read.
    // Comparing the fault count with the one taken at the start keeps faults of earlier steps from
    // rejecting this one.
    if (expected && analog)
        checkHeadroom(*expected, *analog, o.at("expected_v"), num(*expected) + " V", faults);
    if (faults.count() != before || !input || !analog || !expected)
        return std::nullopt;
    s.input = *input;
    s.expectedV = *expected;
    s.analog = *analog;
    return s;
}

std::string title(const StepBody& b)
{
    const auto& s = std::get<AnalogInputStep>(b);
    char volts[32];
    std::snprintf(volts, sizeof volts, "%+.3f V", s.expectedV);
    return "AIN" + std::to_string(s.input) + " na " + volts;
}

// Read at its known voltage from the first captures of its start.
SampledInput sampled(const StepBody& b)
{
    const auto& s = std::get<AnalogInputStep>(b);
    return {s.input, s.analog, std::nullopt, {}};
}

void judgeInput(StepRunner& runner, std::size_t step, std::size_t)
{
    const auto& s = std::get<AnalogInputStep>(runner.plan().steps[step].body);
    // judgeVoltages has to come before finish, which judges the step from the failures gathered by
    // then.
    runner.judgeVoltages(step, "", "AIN" + std::to_string(s.input), "", s.analog, s.expectedV);
    runner.finish(step);
}

std::optional<Measurement> interrupted(const PlanStep& step, StepState& st)
{
    const auto& s = std::get<AnalogInputStep>(step.body);
    return meanMeasurement(st.ids.id("mean"), "AIN" + std::to_string(s.input), s.analog,
                           s.expectedV);
}

void voltages(const PlanStep& step, std::vector<Measurement>& out)
{
    const auto& s = std::get<AnalogInputStep>(step.body);
    addVoltageMeasurements(StepIds(step.id), {}, s.analog, s.expectedV, out);
}

} // namespace

StepKindEntry AnalogInputStep::entry()
{
    return {
        .name = "analog_input",
        .keys = analogKeys({"expected_v"}),
        .read = readBody<readAnalogInput>,
        .title = title,
        .traffic = StepTraffic::Measured,
        .sampled = sampled,
        .judgeSamples = judgeInput,
        .interrupted = interrupted,
        .voltages = voltages,
    };
}

} // namespace autotest
