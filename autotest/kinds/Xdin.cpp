/*
 * Reads the level of one digital input as a plan step and judges it if the plan gives an expected
 * level. The table entry ties the functions together: readXdin turns the plan's JSON into the
 * record, and readLevel later takes that record from the plan, makes one register exchange and
 * stores the measurement in the step's result. An interrupted step gets its measurement from the
 * same id and expectation, without a reading.
 */
#include "autotest/kinds/Xdin.h"

#include "autotest/Measurements.h"
#include "autotest/StepKinds.h"
#include "autotest/StepRunner.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Registers.h"

#include <array>

namespace autotest
{

namespace
{

std::optional<XdinStep> readXdin(const JsonObject& o, Faults& faults)
{
    // Compared with the count after reading, so faults recorded earlier do not reject this step.
    const std::size_t before = faults.count();
    XdinStep s;
    if (const auto e = o.integer("expected", false, 0, 1))
        s.expected = static_cast<int>(*e);
    if (faults.count() != before)
        return std::nullopt;
    return s;
}

// One read of the register.
void readLevel(StepRunner& runner, std::size_t step)
{
    const auto& s = std::get<XdinStep>(runner.plan().steps[step].body);
    StepState& st = runner.state(step);
    std::array<std::uint8_t, 1> reg{};
    runner.exchange({step},
                    [&]
                    {
                        runner.checkCancel();
                        StepRunner::check(modul::readRegisters(VORN7240_REG_XDIN, reg));
                    });
    Measurement m = xdinMeasurement(st.ids.id("level"), s.expected);
    // Only bit 0 counts: a register value of 0x02 is judged as level 0.
    std::string failure = judgeXdin(m, reg[0] & 1);
    if (!failure.empty())
        st.failures.push_back(std::move(failure));
    StepResult& r = runner.result(step);
    // Must come before the move below, which gives m.text away.
    if (!s.expected)
        r.message = "XDIN0 = " + m.text + " (neposuzuje se)";
    r.measurements.push_back(std::move(m));
    runner.finish(step);
}

std::optional<Measurement> interrupted(const PlanStep& step, StepState& st)
{
    return xdinMeasurement(st.ids.id("level"), std::get<XdinStep>(step.body).expected);
}

} // namespace

StepKindEntry XdinStep::entry()
{
    // The cost states the one exchange readLevel makes; change both together.
    return {
        .name = "xdin",
        .keys = {"expected"},
        .read = readBody<readXdin>,
        .title = [](const StepBody&) -> std::string { return "XDIN0"; },
        .traffic = StepTraffic::Background,
        .operations = [](const StepBody&) -> std::size_t { return 1; },
        .operate = readLevel,
        .cost = [](const StepBody&, BackgroundCost& c) { ++c.exchanges; },
        .interrupted = interrupted,
    };
}

} // namespace autotest
