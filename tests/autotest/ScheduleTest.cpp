// How plans are laid out on the wire: which steps share a measurement start, how the loopback
// levels pair into phases, how many captures each start takes, and what the least cost of a
// plan comes to, counted by hand.
#include "autotest/Schedule.h"
#include "PlanFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

using autotest::MeasurementStart;
using autotest::Schedule;

std::string planOf(const std::string& steps)
{
    return R"({"version": 1, "name": "x", "modules": ["VORN-7241"], "steps": [)" + steps + "]}";
}

std::string input(const std::string& id, int channel, const std::string& extra = "")
{
    return R"({"id": ")" + id + R"(", "kind": "analog_input", "input": )" +
           std::to_string(channel) + R"(, "expected_v": 0, "tolerance_v": 0.01)" + extra + "}";
}

Schedule scheduleOf(const autotest::Plan& plan)
{
    std::vector<std::size_t> all(plan.steps.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    return autotest::makeSchedule(plan, all);
}

unsigned capturesOf(const MeasurementStart& s)
{
    unsigned n = 0;
    for (const autotest::Phase& p : s.phases)
        n += p.captures;
    return n;
}

// Which steps share a start: every input once, with one configuration and one use, and no more
// than a capture holds.
TEST(Schedule, StepsShareAStartWhenTheirInputsAllowIt)
{
    using testplans::loopback;
    struct Case
    {
        const char* what;
        std::string steps;
        std::vector<std::vector<std::size_t>> starts; // the steps of each start
    };
    const Case cases[] = {
        {"four inputs, two setups, one start",
         input("a", 0) + "," + input("b", 2, R"(, "resolution_bits": 24, "range_v": 2.5)") + "," +
             loopback("c", 0, 3, "[1.0]"),
         {{0, 1, 2}}},
        {"one input at 16 and at 24 bits",
         input("a", 0) + "," + input("b", 0, R"(, "resolution_bits": 24)") + "," + input("c", 1),
         {{0, 2}, {1}}},
        {"one input in two ranges",
         loopback("a", 0, 2, "[1.0]") + "," + loopback("b", 0, 2, "[1.0]", R"(, "range_v": 5)"),
         {{0}, {1}}},
        {"one input read at a known voltage and looped back",
         input("a", 2) + "," + loopback("b", 0, 2, "[1.0]"),
         {{0}, {1}}},
        {"one input looped back from both outputs",
         loopback("a", 0, 2, "[1.0]") + "," + loopback("b", 1, 2, "[1.0]"),
         {{0}, {1}}},
        {"one input, one output, levels in turn",
         loopback("a", 0, 2, "[1.0]") + "," + loopback("b", 0, 2, "[2.0]"),
         {{0, 1}}},
        {"two inputs read twice",
         input("a", 0) + "," + input("b", 0) + "," + input("c", 1),
         {{0, 1, 2}}},
        {"a capture holds 12 bytes: four 24-bit inputs, then a start of its own",
         input("a", 0, R"(, "resolution_bits": 24)") + "," +
             input("b", 1, R"(, "resolution_bits": 24)") + "," +
             input("c", 2, R"(, "resolution_bits": 24)") + "," +
             input("d", 3, R"(, "resolution_bits": 24)") + "," + input("e", 4),
         {{0, 1, 2, 3}, {4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Schedule s = scheduleOf(testplans::parsed(planOf(c.steps)));
        std::vector<std::vector<std::size_t>> starts;
        for (const MeasurementStart& m : s.starts)
            starts.push_back(m.steps);
        EXPECT_EQ(starts, c.starts);
    }
}

// Level i of each output goes out together; the inputs take their samples from the loopbacks'
// captures and only what those do not give is captured on top.
TEST(Schedule, LevelsPairIntoPhasesAndInputsShareTheCaptures)
{
    const autotest::Plan plan = autotest::defaultPlan();
    const Schedule s = scheduleOf(plan);
    EXPECT_EQ(s.immediate, std::vector<std::size_t>{0});
    EXPECT_EQ(s.background, (std::vector<std::size_t>{6, 7}));
    ASSERT_EQ(s.starts.size(), 2u);

    const MeasurementStart& first = s.starts[0];
    EXPECT_EQ(first.setup.channels, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(first.steps, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(first.firstCaptureMs, 100u); // the module's start time, above the inputs' 10 ms
    ASSERT_EQ(first.phases.size(), 2u);
    EXPECT_EQ(first.phases[0].codes[0], 0x5555);
    EXPECT_EQ(first.phases[0].codes[1], 0xAAAA);
    EXPECT_EQ(first.phases[1].codes[0], 0xAAAA);
    EXPECT_EQ(first.phases[1].codes[1], 0x5555);
    EXPECT_EQ(first.phases[0].captures, 10u);
    EXPECT_EQ(first.phases[1].captures, 10u);
    EXPECT_EQ(first.phases[0].settleMs, 20u);
    ASSERT_EQ(first.inputs.size(), 2u);
    EXPECT_EQ(first.inputs[1].slot, 1u);
    EXPECT_EQ(first.phases[0].levels[1].slot, 3u); // AIN3 is the fourth of the capture

    const MeasurementStart& wide = s.starts[1];
    EXPECT_EQ(wide.setup.channels, std::vector<int>{2});
    ASSERT_EQ(wide.setup.perChannel.size(), 1u);
    EXPECT_TRUE(wide.setup.perChannel[0].resolution24);
    ASSERT_EQ(wide.phases.size(), 1u);
    EXPECT_EQ(wide.phases[0].codes[0], 0xAAAA);
    EXPECT_FALSE(wide.phases[0].codes[1]);
    EXPECT_EQ(wide.phases[0].captures, 5u);

    // Inputs that need more samples than the loopbacks' captures: the rest comes at the end.
    const Schedule more =
        scheduleOf(testplans::parsed(planOf(input("a", 0, R"(, "samples": 25, "settle_ms": 300)") +
                                            "," + testplans::loopback("b", 0, 2, "[1.0, 2.0]"))));
    ASSERT_EQ(more.starts.size(), 1u);
    EXPECT_EQ(more.starts[0].phases[1].captures, 15u);
    EXPECT_EQ(capturesOf(more.starts[0]), 25u);
    EXPECT_EQ(more.starts[0].firstCaptureMs, 300u);

    // Without loopbacks there is one phase that sets no output.
    const Schedule inputs =
        scheduleOf(testplans::parsed(planOf(input("a", 0, R"(, "samples": 7)"))));
    ASSERT_EQ(inputs.starts.size(), 1u);
    ASSERT_EQ(inputs.starts[0].phases.size(), 1u);
    EXPECT_FALSE(inputs.starts[0].phases[0].codes[0]);
    EXPECT_EQ(inputs.starts[0].phases[0].captures, 7u);
}

// A plan made in code may ask for what no reader lets through: such a step gets no traffic.
TEST(Schedule, StepsOnMissingInputsOrOutputsGetNoTraffic)
{
    autotest::Plan plan;
    autotest::AnalogLoopbackStep noOutput;
    noOutput.output = 2;
    noOutput.levelsV = {1.0};
    autotest::AnalogInputStep noInput;
    noInput.input = 16;
    plan.steps = {{"a", "", autotest::StepKind::AnalogLoopback, noOutput},
                  {"b", "", autotest::StepKind::AnalogInput, noInput}};
    EXPECT_TRUE(scheduleOf(plan).starts.empty());
    EXPECT_EQ(autotest::planCost(plan, 1.0).captures, 0u);
}

// The previous production plan, counted by hand: levels -5/0/+5 V on both outputs at once are
// three output writes; one start of four exchanges; 3 x 10 captures of three exchanges, from
// which the grounded inputs take their 20 samples; 18 patterns of two exchanges; one XDIN
// read; the safe state stops the measurement and puts back the outputs (last at +5 V) and
// DOUT (last 0xFF).
TEST(Schedule, CostOfThePreviousProductionPlan)
{
    const autotest::PlanCost c = autotest::planCost(testplans::previousPlan(), 16.0);
    EXPECT_EQ(c.outputWrites, 3u);
    EXPECT_EQ(c.startExchanges, 4u);
    EXPECT_EQ(c.captures, 30u);
    EXPECT_EQ(c.backgroundExchanges, 37u);
    EXPECT_EQ(c.safeStateWrites, 3u);
    EXPECT_EQ(c.exchanges, 137u);
    // At 16 ms every capture takes longer than the spacing: the analog part waits only for the
    // start and for the two level changes to settle, and the background exchanges fill that.
    EXPECT_DOUBLE_EQ(c.analogWaitsMs, 100.0 + 2 * 20.0);
    EXPECT_DOUBLE_EQ(c.boundMs, 137 * 16.0);

    const autotest::PlanCost complementary = autotest::planCost(autotest::defaultPlan(), 16.0);
    // Two starts (the second keeps the divider), 25 captures, two output writes (the 24-bit
    // capture finds AOUT0 at its level already).
    EXPECT_EQ(complementary.startExchanges, 4u + 3u);
    EXPECT_EQ(complementary.captures, 25u);
    EXPECT_EQ(complementary.outputWrites, 2u);
    EXPECT_EQ(complementary.exchanges, 124u);
}

// Waits that no exchange fills: a lone input of three samples at 1 ms a round trip.
TEST(Schedule, BoundCountsTheWaitsNothingFills)
{
    autotest::Plan plan = testplans::parsed(planOf(input("a", 0, R"(, "samples": 3)")));
    const autotest::PlanCost c = autotest::planCost(plan, 1.0);
    // Start (4), captures (9), safe state (3: nothing known to be safe).
    EXPECT_EQ(c.exchanges, 16u);
    // 100 ms after the start, then 20 ms from each capture request to the next, less the
    // 3 ms each capture takes.
    EXPECT_DOUBLE_EQ(c.analogWaitsMs, 100.0 + 2 * 17.0);
    EXPECT_DOUBLE_EQ(c.boundMs, 16.0 + 134.0);

    plan.minCaptureIntervalMs = 50;
    EXPECT_DOUBLE_EQ(autotest::planCost(plan, 1.0).analogWaitsMs, 100.0 + 2 * 47.0);
}

} // namespace
