// The automatic test against simulated modules on the standard test adapter: a healthy module
// passes, each defect fails exactly its own step, a link that stops answering ends in ERROR
// with the link's text in the step whose exchange failed, a cancel stops between exchanges,
// and whatever happens the module is left stopped with its outputs at 0 V and DOUT 0.
#include "autotest/Engine.h"
#include "PlanFixtures.h"
#include "autotest/Schedule.h"
#include "autotest/Session.h"
#include "module/Registers.h"
#include "platform/Stanice.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <regex>
#include <set>

namespace
{

using autotest::Measurement;
using autotest::RunResult;
using autotest::StepResult;
using autotest::Verdict;
using testbed::VirtualniCas;

// Simulator modules of the adapter set.
constexpr int kGood7241 = 0;
constexpr int kPlain7240 = 1;
constexpr int kFaulty7241 = 2;

// Default plan step ids, in order.
const std::vector<std::string> kSteps = {"identification", "ain0-ground", "ain1-ground",
                                         "aout0-ain2",     "aout1-ain3",  "dout-din",
                                         "xdin0"};

std::int64_t fixedInstant()
{
    return 1797484776000; // 2026-12-17 05:19:36 UTC
}

// A wait of the engine moves the virtual clock on instead of sleeping.
void virtualSleep(std::uint32_t ms)
{
    VirtualniCas::ted += ms;
}

std::set<std::string> stepsWith(const RunResult& run, Verdict v)
{
    std::set<std::string> ids;
    for (const StepResult& s : run.steps)
        if (s.verdict == v)
            ids.insert(s.id);
    return ids;
}

const StepResult& step(const RunResult& run, const std::string& id)
{
    static const StepResult none;
    for (const StepResult& s : run.steps)
        if (s.id == id)
            return s;
    ADD_FAILURE() << "no step " << id;
    return none;
}

// Every step is judged (PASS or INFO) or not run for the reason given.
void expectDoneOrNotRun(const RunResult& run, const std::string& notRun,
                        const std::set<std::string>& except)
{
    for (const StepResult& s : run.steps)
    {
        if (except.count(s.id) != 0)
            continue;
        if (s.verdict == Verdict::Skip)
            EXPECT_EQ(s.message, notRun) << s.id;
        else
            EXPECT_TRUE(s.verdict == Verdict::Pass || s.verdict == Verdict::Info)
                << s.id << " " << autotest::verdictName(s.verdict);
    }
}

// Register writes of a request log, as address and data.
std::vector<sim::Request> writesTo(const std::vector<sim::Request>& q, std::uint8_t address)
{
    std::vector<sim::Request> r;
    for (const sim::Request& x : q)
        if ((x.command & 0xF0) == 0x50 && x.address == address)
            r.push_back(x);
    return r;
}

std::string describe(const RunResult& run)
{
    std::string s;
    for (const StepResult& r : run.steps)
        s += r.id + " " + std::string(autotest::verdictName(r.verdict)) + " " + r.message + "\n";
    return s;
}

class Engine : public testbed::SimFixture
{
protected:
    autotest::Session session;
    autotest::Plan plan = testplans::previousPlan();

    void SetUp() override
    {
        SimFixture::SetUp();
        simulator.loadAdapterSet();
        Cas_ZdrojSpanku = &virtualSleep;
        Cas_ZdrojCasu = &fixedInstant;
    }

    void TearDown() override
    {
        session.close();
        Cas_ObnovitSystemovySpanek();
        Cas_ObnovitSystemovyCas();
        SimFixture::TearDown();
    }

    void open(const std::string& serial)
    {
        std::string message;
        ASSERT_EQ(session.open(serial, message), autotest::SessionError::None) << message;
        simulator.clearRecords();
    }

    RunResult run(const autotest::RunOptions& options = {})
    {
        return autotest::runTest(plan, session.identity(), options);
    }

    // Leaves the module as a previous user might have: measuring, AOUT0 at +7 V, AOUT1 at
    // -3 V, some outputs on, so that the safe state has something to undo.
    void dirty()
    {
        const std::uint8_t control[] = {5};
        const std::uint8_t aout[] = {0x66, 0xD9, 0x9A, 0x59};
        const std::uint8_t dout[] = {0x5A};
        ASSERT_TRUE(modul::writeRegisters(216, control).ok());
        ASSERT_TRUE(modul::writeRegisters(16, aout).ok());
        ASSERT_TRUE(modul::writeRegisters(0, dout).ok());
        simulator.clearRecords();
    }

    void expectSafe(int module)
    {
        const auto r = simulator.registers(module);
        EXPECT_EQ(r[216], 0) << "measurement stopped";
        EXPECT_EQ(r[16] | r[17] << 8, 32768) << "AOUT0 at 0 V";
        EXPECT_EQ(r[18] | r[19] << 8, 32768) << "AOUT1 at 0 V";
        EXPECT_EQ(simulator.doutLatch(module), 0) << "DOUT 0";
    }

    sim::Defects healthy()
    {
        sim::ModuleSpec m;
        m.serial = "312345";
        m.description = "VORN-7241";
        sim::Simulator::wireToAdapter(m);
        return m.defects;
    }
};

TEST_F(Engine, HealthyVorn7241Passes)
{
    open("312345");
    dirty();
    autotest::RunOptions options;
    options.operatorName = "Jana Nováková";
    options.station = "pracoviste-3";
    options.fixture = "adaptér-7";
    options.lot = "Z-2026-118";
    options.attempt = 2;
    const RunResult run = this->run(options);

    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.linkFailure, "");
    ASSERT_EQ(run.steps.size(), kSteps.size());
    for (std::size_t i = 0; i < kSteps.size(); ++i)
    {
        EXPECT_EQ(run.steps[i].id, kSteps[i]);
        // XDIN0 is open on the adapter: read and recorded, not judged.
        const Verdict expected = kSteps[i] == "xdin0" ? Verdict::Info : Verdict::Pass;
        EXPECT_EQ(run.steps[i].verdict, expected)
            << run.steps[i].id << ": " << run.steps[i].message;
        for (const Measurement& m : run.steps[i].measurements)
            EXPECT_EQ(m.verdict, expected) << m.name;
    }
    EXPECT_EQ(run.steps[0].kind, "identification");
    EXPECT_EQ(run.steps[0].measurements.size(), 6u); // type, serial, mode, power, init, flags
    EXPECT_EQ(run.steps[1].measurements.size(), 2u); // value, noise
    EXPECT_EQ(run.steps[3].measurements.size(), 6u); // three levels, each value and noise
    EXPECT_EQ(run.steps[5].measurements.size(), 18u);
    EXPECT_EQ(run.steps[6].message, "XDIN0 = 0 (neposuzuje se)");

    // The loopback reads what the output was set to, within the DAC's and ADC's own errors.
    const Measurement& plus5 = run.steps[3].measurements[4];
    EXPECT_EQ(plus5.name, "AIN2 při AOUT0 = +5.000 V");
    EXPECT_EQ(plus5.id, "aout0-ain2.p5v000.mean");
    EXPECT_EQ(plus5.limit, autotest::LimitKind::Range);
    EXPECT_EQ(plus5.unit, "V");
    EXPECT_TRUE(plus5.raw.empty()) << "samples are kept only when asked for";
    ASSERT_TRUE(plus5.value);
    EXPECT_NEAR(*plus5.value, 5.0, 0.003);
    EXPECT_DOUBLE_EQ(plus5.low.value_or(0), 4.98);
    EXPECT_DOUBLE_EQ(plus5.high.value_or(0), 5.02);
    EXPECT_EQ(plus5.expected, 5.0);
    const Measurement& noise = run.steps[1].measurements[1];
    EXPECT_EQ(noise.name, "AIN0 šum (σ)");
    EXPECT_EQ(noise.id, "ain0-ground.sigma");
    EXPECT_EQ(noise.limit, autotest::LimitKind::AtMost);
    ASSERT_TRUE(noise.value);
    EXPECT_GT(*noise.value, 0.0);
    EXPECT_LT(*noise.value, 0.001);
    EXPECT_FALSE(noise.low);
    EXPECT_EQ(noise.high, 0.002);

    EXPECT_EQ(run.module.usbSerial, "312345A");
    EXPECT_EQ(run.module.serial.substr(0, 6), "312345");
    EXPECT_EQ(run.module.decoded.ramText, "2 MB + 2 MB");
    EXPECT_EQ(run.planName, "Standardní adaptér");
    EXPECT_EQ(run.planHash, plan.hash);
    EXPECT_EQ(run.toolVersion, autotest::toolVersion());
    EXPECT_FALSE(run.toolVersion.empty());
    EXPECT_EQ(run.station, "pracoviste-3");
    EXPECT_EQ(run.operatorName, "Jana Nováková");
    EXPECT_EQ(run.fixture, "adaptér-7");
    EXPECT_EQ(run.lot, "Z-2026-118");
    EXPECT_EQ(run.attempt, 2);
    EXPECT_EQ(run.planText, plan.text);
    EXPECT_FALSE(run.planText.empty());
    EXPECT_EQ(run.d2xxVersion, "3.02.11");
    EXPECT_TRUE(std::regex_match(
        run.runId,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << run.runId;
    EXPECT_NE(this->run().runId, run.runId);
    EXPECT_EQ(run.startUtc, "2026-12-17T05:19:36Z");
    EXPECT_EQ(run.start.time_since_epoch(), std::chrono::milliseconds(fixedInstant()));
    std::chrono::milliseconds measured{0};
    for (std::size_t i = 1; i < run.steps.size(); ++i)
    {
        EXPECT_GT(run.steps[i].duration.count(), 0) << run.steps[i].id;
        measured += run.steps[i].duration;
    }
    EXPECT_GE(run.duration, measured);
    EXPECT_TRUE(run.safeState);
    expectSafe(kGood7241);
}

TEST_F(Engine, StationDefaultsToTheHostName)
{
    open("312345");
    const RunResult run = this->run();
    EXPECT_EQ(run.station, Stanice_Jmeno());
}

// The live view's sequence on the wire: stop, configuration, divider, start, then per sample
// the capture request, the capture count and the FIFO read.
TEST_F(Engine, MeasurementUsesTheModulesOwnSequence)
{
    const auto parsed = autotest::parsePlan(R"({"version": 1, "name": "x",
        "modules": ["VORN-7241"], "steps": [{"id": "a", "kind": "analog_input", "input": 1,
        "expected_v": 0, "tolerance_v": 0.01, "range_v": 0.15625, "resolution_bits": 24,
        "samples": 2, "settle_ms": 0}]})");
    ASSERT_TRUE(parsed.plan);
    plan = *parsed.plan;
    open("312345");
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);

    using R = sim::Request;
    auto expect = [](const R& r, std::uint8_t command, std::uint8_t address,
                     const std::vector<std::uint8_t>& data = {})
    {
        EXPECT_EQ(r.command, command);
        EXPECT_EQ(r.address, address);
        EXPECT_EQ(r.data, data);
    };
    const std::vector<R> q = simulator.requests(kGood7241);
    ASSERT_EQ(q.size(), 4u + 2 * 3 + 3);
    std::vector<std::uint8_t> config(16, 0);
    config[1] = 0x87; // range code 7, 24-bit
    expect(q[0], 0x50, 216, {0});
    expect(q[1], 0x5F, 176, config);
    expect(q[2], 0x52, 192, {128, 0, 0});
    expect(q[3], 0x50, 216, {5});
    for (int s = 0; s < 2; ++s)
    {
        expect(q[4 + 3 * s], 0x50, 222, {0});
        expect(q[5 + 3 * s], 0x30, 223);
        expect(q[6 + 3 * s], 0x22, 222);
    }
    expect(q[10], 0x50, 216, {0});
    expect(q[11], 0x53, 16, {0x00, 0x80, 0x00, 0x80});
    expect(q[12], 0x50, 0, {0});
}

TEST_F(Engine, OutputStepsOfAVorn7240AreSkipped)
{
    open("307731");
    dirty();
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
    EXPECT_EQ(stepsWith(run, Verdict::Skip), (std::set<std::string>{"aout0-ain2", "aout1-ain3"}));
    EXPECT_EQ(step(run, "aout0-ain2").message, "modul nemá analogové výstupy (jen VORN-7241)");
    EXPECT_TRUE(step(run, "aout0-ain2").measurements.empty());
    int outputWrites = 0;
    for (const sim::Request& r : simulator.requests(kPlain7240))
        outputWrites += (r.command & 0xF0) == 0x50 && r.address >= 16 && r.address <= 19;
    EXPECT_EQ(outputWrites, 1) << "only the safe state's write";
    expectSafe(kPlain7240);
}

TEST_F(Engine, DemoSetsFaultyModuleFailsItsTwoSteps)
{
    open("318808");
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Fail);
    EXPECT_EQ(stepsWith(run, Verdict::Fail), (std::set<std::string>{"aout1-ain3", "dout-din"}))
        << describe(run);
    EXPECT_EQ(step(run, "dout-din").message, "DIN5: čteno 0 při DOUT5 = 1");
    expectSafe(kFaulty7241);
}

struct DefectCase
{
    const char* what;
    void (*put)(sim::Defects&);
    const char* failingStep;
    const char* message; // part of the step's message
    // The steps of the built-in production plan that measure what the defect breaks.
    std::set<std::string> inProduction;
};

const DefectCase kDefects[] = {
    {"DIN3 stuck low",
     [](sim::Defects& d) { d.dinStuckLow = 1 << 3; },
     "dout-din",
     "DIN3: čteno 0 při DOUT3 = 1",
     {"dout-din"}},
    {"DIN6 stuck high",
     [](sim::Defects& d) { d.dinStuckHigh = 1 << 6; },
     "dout-din",
     "DIN6: čteno 1 při DOUT6 = 0",
     {"dout-din"}},
    {"AOUT0 gain 2 % low",
     [](sim::Defects& d) { d.aoutGain[0] = 0.98; },
     "aout0-ain2",
     "AIN2 při AOUT0 = -5.000 V: -4.89",
     {"aout0-ain2", "aout0-ain2-24bit"}},
    {"AOUT1 offset 50 mV",
     [](sim::Defects& d) { d.aoutOffsetVolts[1] = 0.05; },
     "aout1-ain3",
     "AIN3 při AOUT1 = +0.000 V: 0.04",
     {"aout1-ain3"}},
    {"AIN0 offset 30 mV",
     [](sim::Defects& d) { d.ainOffsetVolts[0] = 0.03; },
     "ain0-ground",
     "V mimo meze -0.0100 až 0.0100 V",
     {"ain0-ground"}},
    {"AIN3 offset -30 mV",
     [](sim::Defects& d) { d.ainOffsetVolts[3] = -0.03; },
     "aout1-ain3",
     "mimo meze -5.0200 až -4.9800 V",
     {"aout1-ain3"}},
    {"AIN1 dead",
     [](sim::Defects& d) { d.ainDead = 1 << 1; },
     "ain1-ground",
     "AIN1: -10.0000 V mimo meze -0.0100 až 0.0100 V",
     {"ain1-ground"}},
    {"AIN2 dead",
     [](sim::Defects& d) { d.ainDead = 1 << 2; },
     "aout0-ain2",
     "AIN2 při AOUT0",
     {"aout0-ain2", "aout0-ain2-24bit"}},
    {"AIN1 noisy",
     [](sim::Defects& d) { d.ainNoiseVolts[1] = 0.01; },
     "ain1-ground",
     "AIN1 šum (σ): 0.0",
     {"ain1-ground"}},
    {"AIN2 noisy",
     [](sim::Defects& d) { d.ainNoiseVolts[2] = 0.01; },
     "aout0-ain2",
     "AIN2 šum (σ) při AOUT0",
     {"aout0-ain2", "aout0-ain2-24bit"}},
};

TEST_F(Engine, EachDefectFailsExactlyItsOwnStep)
{
    for (const DefectCase& c : kDefects)
    {
        SCOPED_TRACE(c.what);
        sim::Defects d = healthy();
        c.put(d);
        simulator.setDefects(kGood7241, d);
        open("312345");
        const RunResult run = this->run();
        EXPECT_EQ(run.overall, Verdict::Fail);
        EXPECT_EQ(stepsWith(run, Verdict::Fail), std::set<std::string>{c.failingStep})
            << describe(run);
        // All the others pass, but XDIN0, which is recorded, not judged.
        EXPECT_EQ(stepsWith(run, Verdict::Pass).size(), kSteps.size() - 2) << describe(run);
        EXPECT_NE(step(run, c.failingStep).message.find(c.message), std::string::npos)
            << step(run, c.failingStep).message;
        expectSafe(kGood7241);
        session.close();
    }
}

// The built-in production plan fails each defect in the steps that measure what it breaks:
// a fault of AOUT0 or AIN2 in both loopbacks of that pair, at 16 and at 24 bits.
TEST_F(Engine, ProductionPlanFailsEachDefectInItsSteps)
{
    plan = autotest::defaultPlan();
    for (const DefectCase& c : kDefects)
    {
        SCOPED_TRACE(c.what);
        sim::Defects d = healthy();
        c.put(d);
        simulator.setDefects(kGood7241, d);
        open("312345");
        const RunResult run = this->run();
        EXPECT_EQ(run.overall, Verdict::Fail);
        EXPECT_EQ(stepsWith(run, Verdict::Fail), c.inProduction) << describe(run);
        EXPECT_TRUE(stepsWith(run, Verdict::Error).empty()) << describe(run);
        expectSafe(kGood7241);
        session.close();
    }
}

// Defect classes the previous plan's levels (-5, 0, +5 V: codes 0x4000, 0x8000, 0xC000, both
// outputs alike, +-10 V at 16 bits only) cannot see. For each: whether the previous plan fails
// at all, the steps of the production plan that fail it (every other step passing), and the
// steps of the full plan that must fail besides (it repeats the production plan's steps, and
// sets more DAC codes, so it may fail more of the same outputs' steps, never another kind).
struct DefectClassCase
{
    const char* what;
    void (*put)(sim::Defects&);
    bool previousPlanFails;
    std::set<std::string> inProduction;
    std::set<std::string> inFull; // besides the production plan's steps, which it repeats
};

const DefectClassCase kDefectClasses[] = {
    // Bit 7 is 1 in 0xAAAA only (39 mV), and 0 in all of the previous levels.
    {"AOUT0 DAC bit 7 stuck at 0",
     [](sim::Defects& d) { d.dacStuckLow[0] = 1u << 7; },
     false,
     {"aout0-ain2", "aout0-ain2-24bit"},
     {}},
    {"AOUT1 DAC bit 13 stuck at 0",
     [](sim::Defects& d) { d.dacStuckLow[1] = 1u << 13; },
     false,
     {"aout1-ain3"},
     {}},
    // Bit 8 is 1 in 0x5555 and 0 in 0xAAAA; the previous levels never had it at 1 either.
    {"AOUT1 DAC bit 8 stuck at 1",
     [](sim::Defects& d) { d.dacStuckHigh[1] = 1u << 8; },
     true,
     {"aout1-ain3"},
     {}},
    // Equal levels on both outputs hide a short between them.
    {"AOUT0 and AOUT1 shorted",
     [](sim::Defects& d) { d.aoutShorted = true; },
     false,
     {"aout0-ain2", "aout1-ain3", "aout0-ain2-24bit"},
     {}},
    {"AIN2 and AIN3 shorted",
     [](sim::Defects& d) { d.ain23Shorted = true; },
     false,
     {"aout0-ain2", "aout1-ain3", "aout0-ain2-24bit"},
     {}},
    {"24-bit samples one byte short",
     [](sim::Defects& d) { d.wideSampleShifted = true; },
     false,
     {"aout0-ain2-24bit"},
     {}},
    {"+-10 V range 1 % high",
     [](sim::Defects& d) { d.ainRangeGain[1] = 1.01; },
     true,
     {"aout0-ain2", "aout1-ain3", "aout0-ain2-24bit"},
     {}},
    // Only the full plan uses the +-5 V range.
    {"+-5 V range 1 % high",
     [](sim::Defects& d) { d.ainRangeGain[2] = 1.01; },
     false,
     {},
     {"aout0-ain2-r5v", "aout1-ain3-r5v"}},
};

TEST_F(Engine, NewDefectClassesFailTheirStepsInTheBuiltInPlans)
{
    const autotest::Plan production = *autotest::builtinPlan("standardni");
    const autotest::Plan full = *autotest::builtinPlan("uplny");
    for (const DefectClassCase& c : kDefectClasses)
    {
        SCOPED_TRACE(c.what);
        sim::Defects d = healthy();
        c.put(d);
        simulator.setDefects(kGood7241, d);
        const auto runOn = [&](const autotest::Plan& p)
        {
            plan = p;
            open("312345");
            RunResult r = this->run();
            expectSafe(kGood7241);
            session.close();
            return r;
        };
        const RunResult previous = runOn(testplans::previousPlan());
        EXPECT_EQ(previous.overall, c.previousPlanFails ? Verdict::Fail : Verdict::Pass)
            << describe(previous);

        const RunResult run = runOn(production);
        EXPECT_EQ(run.overall, c.inProduction.empty() ? Verdict::Pass : Verdict::Fail);
        EXPECT_EQ(stepsWith(run, Verdict::Fail), c.inProduction) << describe(run);
        EXPECT_TRUE(stepsWith(run, Verdict::Error).empty()) << describe(run);

        std::set<std::string> mustFail = c.inProduction;
        mustFail.insert(c.inFull.begin(), c.inFull.end());
        const RunResult all = runOn(full);
        const std::set<std::string> failed = stepsWith(all, Verdict::Fail);
        EXPECT_TRUE(std::includes(failed.begin(), failed.end(), mustFail.begin(), mustFail.end()))
            << describe(all);
        for (const std::string& id : failed)
            EXPECT_EQ(id.rfind("aout", 0), 0u) << id << " fails too\n" << describe(all);
        EXPECT_TRUE(stepsWith(all, Verdict::Error).empty()) << describe(all);
    }
}

// The limits of AIN0 on ground are 0 V +- 10 mV; the offset lands on either side of them.
TEST_F(Engine, OffsetJustInsideAndJustOutsideItsLimit)
{
    const std::pair<double, Verdict> cases[] = {{0.0096, Verdict::Pass},
                                                {-0.0096, Verdict::Pass},
                                                {0.0104, Verdict::Fail},
                                                {-0.0104, Verdict::Fail}};
    for (const auto& [offset, verdict] : cases)
    {
        SCOPED_TRACE(offset);
        sim::Defects d = healthy();
        d.ainOffsetVolts[0] = offset;
        d.ainNoiseVolts[0] = 0.0;
        simulator.setDefects(kGood7241, d);
        open("312345");
        const RunResult run = this->run();
        EXPECT_EQ(step(run, "ain0-ground").verdict, verdict) << describe(run);
        EXPECT_EQ(run.overall, verdict);
        session.close();
    }
}

// A limit the plan narrows by the measurement's id judges the run and goes into its record; the
// offset that passes the step's own 0 V +- 10 mV fails the plan's +-5 mV.
TEST_F(Engine, NarrowedLimitJudgesAndIsRecorded)
{
    sim::Defects d = healthy();
    d.ainOffsetVolts[0] = 0.0096;
    d.ainNoiseVolts[0] = 0.0;
    simulator.setDefects(kGood7241, d);
    plan.narrowedLimits = {{"ain0-ground.mean", -0.005, 0.005}};
    open("312345");
    const RunResult run = this->run();
    const StepResult& s = step(run, "ain0-ground");
    EXPECT_EQ(s.verdict, Verdict::Fail) << describe(run);
    const auto m =
        std::find_if(s.measurements.begin(), s.measurements.end(),
                     [](const autotest::Measurement& x) { return x.id == "ain0-ground.mean"; });
    ASSERT_NE(m, s.measurements.end());
    EXPECT_EQ(m->low, -0.005);
    EXPECT_EQ(m->high, 0.005);
}

struct IdentityCase
{
    const char* what;
    std::array<std::string, 8> fields;
    const char* message;
};

const IdentityCase kIdentities[] = {
    {"idle", {"VORN-7241", "312345", "", "", "", "", "", "44201F"}, "Režim: 0 (IDLE)"},
    {"I/O power",
     {"VORN-7241", "312345", "", "", "", "", "", "44101F"},
     "Napájení I/O desek: 0 (chyba), očekáváno 1 (v pořádku)"},
    {"init",
     {"VORN-7241", "312345", "", "", "", "", "", "44321F"},
     "Status inicializace: 2 (InitFPGA - chyba checksum), očekáváno 0 (bez chyby)"},
    {"P04", {"VORN-7241", "312345", "", "", "", "", "", "44301E"}, "Flags: 0x0E"},
    {"status unreadable", {"VORN-7241", "312345", "", "", "", "", "", ""}, "Režim: ???"},
    {"serial missing",
     {"VORN-7241", "", "", "", "", "", "", "44301F"},
     "Výrobní číslo modulu chybí"},
};

TEST_F(Engine, IdentificationFaultsFailOnlyTheIdentification)
{
    for (const IdentityCase& c : kIdentities)
    {
        SCOPED_TRACE(c.what);
        simulator.setIdentification(kGood7241, testbed::Identifikace(c.fields));
        open("312345");
        const RunResult run = this->run();
        EXPECT_EQ(stepsWith(run, Verdict::Fail), std::set<std::string>{"identification"})
            << describe(run);
        EXPECT_NE(step(run, "identification").message.find(c.message), std::string::npos)
            << step(run, "identification").message;
        session.close();
    }
}

// Firmware that pads the identification's fields with NUL instead of blanks: the same module,
// which passes its identification and has both loopbacks run, not skipped.
TEST_F(Engine, NulPaddedIdentificationPassesAndRunsBothLoopbacks)
{
    sim::ModuleSpec m;
    m.serial = "319090";
    m.description = "VORN-7241";
    m.implementation = {0x17, 0x02, 0x24, 0x00, 0x08, 0x03, 0x00, 0x00,
                        0x41, 0x72, 0x00, 0x00, 0x39, 0x51, 0x52, 0x00};
    m.identification = testbed::Identifikace(
        {"VORN-7241", "319090", "uP 3.08.0217", "FPGA 2.11.0405", "", "KVA 120734", "", "44301F"});
    m.nulPadded = true;
    sim::Simulator::wireToAdapter(m);
    const int index = simulator.addModule(m);
    open("319090");
    const RunResult run = this->run();

    EXPECT_EQ(run.module.type, std::string("VORN-7241\0\0\0\0\0\0\0", 16)); // kept as sent
    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
    for (const char* id : {"identification", "aout0-ain2", "aout1-ain3"})
    {
        EXPECT_EQ(step(run, id).verdict, Verdict::Pass) << id << ": " << step(run, id).message;
        EXPECT_FALSE(step(run, id).measurements.empty()) << id;
    }
    EXPECT_EQ(step(run, "identification").measurements[0].text, "VORN-7241");
    EXPECT_EQ(step(run, "identification").measurements[1].text, "319090");
    expectSafe(index);
}

// A module of another type is not driven as a VORN-7241 would be.
TEST_F(Engine, UnknownTypeFailsAndItsOutputsAreLeftAlone)
{
    simulator.setIdentification(
        kGood7241, testbed::Identifikace({"VORN-7299", "312345", "", "", "", "", "", "44301F"}));
    open("312345");
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Fail);
    EXPECT_EQ(step(run, "identification").message,
              "Typ modulu: \"VORN-7299\", očekáván VORN-7240 nebo VORN-7241");
    EXPECT_EQ(stepsWith(run, Verdict::Skip), (std::set<std::string>{"aout0-ain2", "aout1-ain3"}));
}

struct LinkFault
{
    sim::Fault fault;
    const char* text;
};

const LinkFault kLinkFaults[] = {
    {sim::Fault::NoReply, "Device response timeout"},
    {sim::Fault::PartialReply, "Response header failure"},
    {sim::Fault::BadChecksum, "Response header failure"},
    {sim::Fault::WrongSequence, "Response header failure"},
    {sim::Fault::TrailingBytes, "Response header failure"},
    {sim::Fault::ErrorMark, "Response data failure"},
    {sim::Fault::FewerData, "Response data failure"},
    {sim::Fault::WriteFails, "FTDI driver failure"},
    {sim::Fault::WriteShort, "FTDI driver failure"},
    {sim::Fault::QueueStatusFails, "FTDI driver failure"},
    {sim::Fault::ReadFails, "FTDI driver failure"},
    {sim::Fault::ReadShort, "FTDI driver failure"},
};

// Faults at several places of the run: the start, the digital test in the start's wait, the
// captures of the first levels. (Even places: a queue-status fault then hits an exchange's
// first poll, whose status counts; the link does not look at its second.)
const unsigned kFaultAt[] = {2, 12, 40, 70};

TEST_F(Engine, LinkFaultMidTestEndsInErrorWithTheLinksTextAndSafeOutputs)
{
    for (const LinkFault& f : kLinkFaults)
        for (const unsigned at : kFaultAt)
        {
            SCOPED_TRACE(std::string(sim::faultName(f.fault)) + " at " + std::to_string(at));
            open("312345");
            dirty();
            simulator.armFault(f.fault, at);
            const RunResult run = this->run();
            simulator.clearFaults();

            EXPECT_EQ(run.overall, Verdict::Error);
            EXPECT_FALSE(run.cancelled);
            const auto error =
                std::find_if(run.steps.begin(), run.steps.end(),
                             [](const StepResult& s) { return s.verdict == Verdict::Error; });
            ASSERT_NE(error, run.steps.end()) << describe(run);
            EXPECT_EQ(error->message, f.text);
            EXPECT_EQ(run.linkFailure, f.text);
            EXPECT_EQ(stepsWith(run, Verdict::Error).size(), 1u) << describe(run);
            // Steps done before the failure keep their verdicts; the others are not run.
            expectDoneOrNotRun(run, "neprovedeno: modul přestal odpovídat", {error->id});
            EXPECT_EQ(step(run, "identification").verdict, Verdict::Pass);
            // The value being taken is listed without one.
            ASSERT_FALSE(error->measurements.empty());
            EXPECT_EQ(error->measurements.back().verdict, Verdict::Error);
            EXPECT_FALSE(error->measurements.back().value);
            EXPECT_TRUE(run.safeState) << run.safeStateFailure;
            expectSafe(kGood7241);
            session.close();
        }
}

// A module that restarts while it measures still answers, but its capture comes back empty:
// the first step that capture served cannot judge its input; the others of that start are
// measured again from a new start, with the outputs and the divider written afresh.
TEST_F(Engine, RestartMidMeasurementIsAnErrorOfThatStepOnly)
{
    open("312345");
    bool restarted = false;
    autotest::RunOptions options;
    options.cancelRequested = [&]
    {
        // Between two captures of the first start, after the fifth.
        const std::vector<sim::Request> q = simulator.requests(kGood7241);
        if (!restarted && writesTo(q, 222).size() == 5 && (q.back().command & 0xF0) == 0x20)
        {
            restarted = true;
            EXPECT_EQ(VORNLKX_Restart(), VORNLKX_OK);
        }
        return false;
    };
    const RunResult run = this->run(options);
    EXPECT_EQ(run.overall, Verdict::Error);
    EXPECT_EQ(stepsWith(run, Verdict::Error), std::set<std::string>{"ain0-ground"});
    EXPECT_EQ(step(run, "ain0-ground").message, "Neukončeno zachycení SWFIFO dat (0 B místo 8 B)");
    EXPECT_EQ(stepsWith(run, Verdict::Pass).size(), kSteps.size() - 2) << describe(run);
    EXPECT_EQ(simulator.restarts(kGood7241), 1);
    const std::vector<sim::Request> q = simulator.requests(kGood7241);
    EXPECT_EQ(writesTo(q, 192).size(), 2u) << "the divider again after the restart";
    const auto config = writesTo(q, 176);
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(config[1].data[0], 0) << "AIN0 is not measured again";
    EXPECT_EQ(config[1].data[1], 1);
    expectSafe(kGood7241);
}

TEST_F(Engine, UnpluggedModuleCannotBeMadeSafeAndSaysSo)
{
    open("312345");
    simulator.armFault(sim::Fault::Unplug, 100);
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Error);
    const std::set<std::string> failed = stepsWith(run, Verdict::Error);
    ASSERT_EQ(failed.size(), 1u) << describe(run);
    EXPECT_EQ(step(run, *failed.begin()).message, "FTDI driver failure");
    EXPECT_FALSE(run.safeState);
    EXPECT_EQ(run.safeStateFailure, "FTDI driver failure");
}

// A module that stops answering for good costs one reply wait per exchange. A caller that must
// let go of the link soon (the window) asks for a brief safe state: it gives up at the first
// failed write, and once the caller wants out it is not tried at all.
TEST_F(Engine, BriefSafeStateOfAModuleThatStoppedAnswering)
{
    struct
    {
        bool brief, cancelAfterFailure;
        std::size_t safeWrites;
        const char* failure;
    } const cases[] = {
        {false, false, 3, "Device response timeout"},
        {true, false, 1, "Device response timeout"},
        {true, true, 0, "neprovedeno: zkouška přerušena po selhání komunikace"},
        // Without the brief safe state a cancel changes nothing: every write is tried.
        {false, true, 3, "Device response timeout"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.brief) + " " + std::to_string(c.cancelAfterFailure));
        open("312345");
        // From the 101st request on, nothing answers.
        for (unsigned i = 0; i < 10; ++i)
            simulator.armFault(sim::Fault::NoReply, 100 + i);
        autotest::RunOptions options;
        options.briefSafeState = c.brief;
        const int noReply = static_cast<int>(sim::Fault::NoReply);
        const int firedBefore = simulator.faultsFired()[noReply];
        options.cancelRequested = [&]
        { return c.cancelAfterFailure && simulator.faultsFired()[noReply] > firedBefore; };
        const RunResult run = this->run(options);
        simulator.clearFaults();

        EXPECT_EQ(run.linkFailure, "Device response timeout");
        EXPECT_EQ(run.overall, Verdict::Error);
        EXPECT_EQ(simulator.requests(kGood7241).size(), 101 + c.safeWrites);
        EXPECT_FALSE(run.safeState);
        EXPECT_EQ(run.safeStateFailure, c.failure);
        session.close();
    }
}

TEST_F(Engine, ProgressNamesEachStep)
{
    open("312345");
    std::vector<std::string> seen;
    autotest::RunOptions options;
    options.progress = [&seen](const autotest::Progress& p)
    {
        seen.push_back(std::to_string(p.step) + "/" + std::to_string(p.count) + " " +
                       std::string(p.title));
    };
    run(options);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "1/7 Identifikace modulu", "2/7 AIN0 na analogové zemi",
                        "3/7 AIN1 na analogové zemi", "4/7 AOUT0 → AIN2", "5/7 AOUT1 → AIN3",
                        "6/7 DOUT → DIN", "7/7 XDIN0 (nezapojen)"}));
}

// A cancel is seen before the next exchange: after it only the safe state goes out.
TEST_F(Engine, CancelMidStepSkipsTheRestAndLeavesTheModuleSafe)
{
    // How often a whole run asks.
    int asks = 0;
    {
        open("312345");
        autotest::RunOptions options;
        options.cancelRequested = [&asks]
        {
            ++asks;
            return false;
        };
        this->run(options);
        session.close();
    }
    for (const int after : {1, asks / 4, asks / 2, asks - 1})
    {
        SCOPED_TRACE(after);
        open("312345");
        dirty();
        int asked = 0;
        std::size_t requestsAtCancel = 0;
        autotest::RunOptions options;
        options.cancelRequested = [&]
        {
            if (++asked == after)
                requestsAtCancel = simulator.requests(kGood7241).size();
            return asked >= after;
        };
        const RunResult run = this->run(options);

        EXPECT_TRUE(run.cancelled);
        EXPECT_EQ(run.overall, Verdict::Error) << "a cancelled run has not judged the module";
        const auto cut =
            std::find_if(run.steps.begin(), run.steps.end(),
                         [](const StepResult& s) { return s.message == "přerušeno obsluhou"; });
        ASSERT_NE(cut, run.steps.end()) << describe(run);
        EXPECT_EQ(cut->verdict, Verdict::Skip);
        for (const Measurement& m : cut->measurements)
            EXPECT_NE(m.verdict, Verdict::Error) << "nothing was lost to the module";
        // The cut is the first step still open: those before it are done; of those after it,
        // the ones done in the background keep their verdicts.
        for (auto s = run.steps.begin(); s != cut; ++s)
            EXPECT_TRUE(s->verdict == Verdict::Pass || s->verdict == Verdict::Info) << s->id;
        expectDoneOrNotRun(run, "neprovedeno: zkouška přerušena", {cut->id});
        const auto q = simulator.requests(kGood7241);
        ASSERT_EQ(q.size(), requestsAtCancel + 3) << "only the safe state after the cancel";
        EXPECT_EQ(q[requestsAtCancel].address, 216);
        EXPECT_EQ(q[requestsAtCancel + 1].address, 16);
        EXPECT_EQ(q[requestsAtCancel + 2].address, 0);
        expectSafe(kGood7241);
        session.close();
    }
}

TEST_F(Engine, CancelDuringALongSettleTimeIsSeenWithinItsSlice)
{
    const auto parsed = autotest::parsePlan(R"({"version": 1, "name": "x",
        "modules": ["VORN-7241"], "steps": [{"id": "a", "kind": "analog_input", "input": 0,
        "expected_v": 0, "tolerance_v": 0.01, "settle_ms": 10000}]})");
    ASSERT_TRUE(parsed.plan);
    plan = *parsed.plan;
    open("312345");
    const std::uint32_t start = VirtualniCas::ted;
    autotest::RunOptions options;
    options.cancelRequested = [start] { return VirtualniCas::ted - start > 1000; };
    const RunResult run = this->run(options);
    EXPECT_TRUE(run.cancelled);
    EXPECT_LT(run.duration.count(), 1200);
}

// The failure is the step's whose exchange it was: the first still-open step that exchange
// served. Steps done before it keep their verdicts, even those later in the plan.
TEST_F(Engine, ErrorGoesToTheStepWhoseExchangeFailed)
{
    open("312345");
    this->run();
    const std::vector<sim::Request> clean = simulator.requests(kGood7241);
    session.close();

    auto nth = [&clean](const std::function<bool(const sim::Request&)>& is, int n)
    {
        for (std::size_t i = 0; i < clean.size(); ++i)
            if (is(clean[i]) && --n == 0)
                return static_cast<unsigned>(i);
        ADD_FAILURE() << "no such request";
        return 0u;
    };
    auto write = [](std::uint8_t a)
    { return [a](const sim::Request& r) { return (r.command & 0xF0) == 0x50 && r.address == a; }; };
    auto read = [](std::uint8_t a)
    { return [a](const sim::Request& r) { return (r.command & 0xF0) == 0x30 && r.address == a; }; };
    struct Case
    {
        const char* what;
        unsigned at; // request index
        const char* failed;
        std::set<std::string> done;
    };
    const Case cases[] = {
        {"the first output write", nth(write(16), 1), "aout0-ain2", {"identification"}},
        {"the start", nth(write(176), 1), "ain0-ground", {"identification"}},
        {"a DIN read in the start's wait", nth(read(0), 3), "dout-din", {"identification"}},
        // Capture 25 of 30: the grounded inputs have their 20 samples, the loopbacks not.
        {"a capture of the last level",
         nth(write(222), 25),
         "aout0-ain2",
         {"identification", "ain0-ground", "ain1-ground"}},
        {"the XDIN read",
         nth(read(15), 1),
         "xdin0",
         {"identification", "ain0-ground", "ain1-ground", "aout0-ain2", "aout1-ain3", "dout-din"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        open("312345");
        simulator.armFault(sim::Fault::NoReply, c.at);
        const RunResult run = this->run();
        simulator.clearFaults();
        EXPECT_EQ(stepsWith(run, Verdict::Error), std::set<std::string>{c.failed}) << describe(run);
        std::set<std::string> done = stepsWith(run, Verdict::Pass);
        for (const std::string& id : stepsWith(run, Verdict::Info))
            done.insert(id);
        EXPECT_EQ(done, c.done) << describe(run);
        expectDoneOrNotRun(run, "neprovedeno: modul přestal odpovídat", {c.failed});
        expectSafe(kGood7241);
        session.close();
    }
}

// The run makes the exchanges the protocol's rules count for it, no more.
TEST_F(Engine, ExchangesAreThoseThePlanCosts)
{
    struct Case
    {
        const char* what;
        autotest::Plan plan;
        std::uint64_t most;
    };
    const Case cases[] = {
        {"the previous production plan", testplans::previousPlan(), 140},
        {"the production plan", *autotest::builtinPlan("standardni"), 220},
        {"the full plan", *autotest::builtinPlan("uplny"), 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        plan = c.plan;
        open("312345");
        autotest::RunStats stats;
        const RunResult run = autotest::runTest(plan, session.identity(), {}, &stats);
        EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
        const autotest::PlanCost cost = autotest::planCost(plan, 1.0);
        EXPECT_EQ(stats.exchanges, cost.exchanges);
        EXPECT_EQ(simulator.requests(kGood7241).size(), cost.exchanges);
        EXPECT_LE(stats.exchanges, c.most);
        expectSafe(kGood7241);
        session.close();
    }
}

// Both outputs in one write, complementary and then swapped; one start for the 16-bit inputs
// and one for the 24-bit capture; the digital test in the start's wait; captures no closer
// than the plan allows.
TEST_F(Engine, ComplementaryLevelsGoOutTogether)
{
    plan = autotest::defaultPlan();
    plan.minCaptureIntervalMs = 30;
    open("312345");
    simulator.setTrafficLog(true);
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
    EXPECT_EQ(step(run, "aout0-ain2").measurements[0].name, "AIN2 při AOUT0 = -3.333 V");
    EXPECT_EQ(step(run, "aout1-ain3").measurements[0].id, "aout1-ain3.p3v333.mean");
    EXPECT_EQ(step(run, "aout0-ain2-24bit").measurements[0].text.size(), 8u) << "6 decimals";

    const std::vector<sim::Request> q = simulator.requests(kGood7241);
    std::vector<std::vector<std::uint8_t>> outputs;
    for (const sim::Request& r : writesTo(q, 16))
        outputs.push_back(r.data);
    EXPECT_EQ(outputs,
              (std::vector<std::vector<std::uint8_t>>{
                  {0x55, 0x55, 0xAA, 0xAA}, {0xAA, 0xAA, 0x55, 0x55}, {0x00, 0x80, 0x00, 0x80}}))
        << "two levels and the safe state";
    const auto config = writesTo(q, 176);
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(config[0].data.begin(), config[0].data.begin() + 5),
              (std::vector<std::uint8_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(config[1].data.begin(), config[1].data.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0x81, 0}));

    std::vector<sim::TrafficRecord> t;
    simulator.traffic(0, t);
    std::vector<std::uint32_t> captures;
    std::size_t firstCapture = t.size(), firstDout = t.size();
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        const bool isWrite = (t[i].command & 0xF0) == 0x50;
        if (isWrite && t[i].address == 222)
        {
            captures.push_back(t[i].ms);
            firstCapture = std::min(firstCapture, i);
        }
        if (isWrite && t[i].address == 0)
            firstDout = std::min(firstDout, i);
    }
    EXPECT_LT(firstDout, firstCapture) << "the digital test waits for no capture";
    ASSERT_EQ(captures.size(), 25u);
    for (std::size_t i = 1; i < captures.size(); ++i)
    {
        if (i == 20) // the second start begins afresh
            continue;
        EXPECT_GE(captures[i] - captures[i - 1], 30u) << i;
    }
}

struct VerdictCase
{
    const char* what;
    std::string steps;
    int module;
    void (*defect)(sim::Defects&);
    bool safeStateFails;
    Verdict overall;
};

const std::string kInput = R"({"id": "ain0", "kind": "analog_input", "input": 0,
    "expected_v": 0, "tolerance_v": 0.01, "samples": 3})";
const std::string kXdin = R"({"id": "x", "kind": "xdin"})";
const std::string kLoopback = R"({"id": "l", "kind": "analog_loopback", "output": 0,
    "input": 2, "levels_v": [1.0], "tolerance_v": 0.02})";

const VerdictCase kVerdicts[] = {
    {"judged and passed", kInput + "," + kXdin, kGood7241, nullptr, false, Verdict::Pass},
    {"only recorded", kXdin, kGood7241, nullptr, false, Verdict::NotJudged},
    {"every judged step skipped", kLoopback + "," + kXdin, kPlain7240, nullptr, false,
     Verdict::NotJudged},
    {"safe state failed after a pass", kInput, kGood7241, nullptr, true, Verdict::Error},
    {"safe state failed after judging nothing", kXdin, kGood7241, nullptr, true, Verdict::Error},
    {"safe state failed after a failure", kInput, kGood7241,
     [](sim::Defects& d) { d.ainOffsetVolts[0] = 0.05; }, true, Verdict::Fail},
};

TEST_F(Engine, VerdictRules)
{
    for (const VerdictCase& c : kVerdicts)
    {
        SCOPED_TRACE(c.what);
        plan = testplans::parsed(R"({"version": 1, "name": "x",
            "modules": ["VORN-7240", "VORN-7241"], "steps": [)" +
                                 c.steps + "]}");
        const char* serial = c.module == kGood7241 ? "312345" : "307731";
        if (c.defect != nullptr)
        {
            sim::Defects d = healthy();
            c.defect(d);
            simulator.setDefects(kGood7241, d);
        }
        unsigned requests = 0;
        if (c.safeStateFails)
        {
            open(serial);
            this->run();
            requests = static_cast<unsigned>(simulator.requests(c.module).size());
            session.close();
        }
        open(serial);
        if (c.safeStateFails)
            simulator.armFault(sim::Fault::NoReply, requests - 1); // the safe state's last write
        const RunResult run = this->run();
        simulator.clearFaults();
        EXPECT_EQ(run.overall, c.overall) << describe(run);
        EXPECT_EQ(run.safeState, !c.safeStateFails);
        EXPECT_EQ(run.safeStateFailure, c.safeStateFails ? "Device response timeout" : "");
        EXPECT_EQ(run.linkFailure, "");
        EXPECT_TRUE(stepsWith(run, Verdict::Error).empty()) << describe(run);
        if (c.steps == kXdin)
        {
            EXPECT_EQ(step(run, "x").verdict, Verdict::Info);
        }
        session.close();
        simulator.setDefects(kGood7241, healthy());
    }
}

// Every measurement of a run has an id of its own, well-formed, a unit, and the limit its
// quantity takes.
TEST_F(Engine, MeasurementIdsAreUniqueAndWellFormed)
{
    const std::regex form("[a-z0-9-]+(\\.[a-z0-9-]+){1,2}");
    const std::set<std::string> units = {"V", "bitmask", "bit", "code", "text"};
    for (const autotest::Plan& p : {testplans::previousPlan(), *autotest::builtinPlan("standardni"),
                                    *autotest::builtinPlan("uplny")})
    {
        SCOPED_TRACE(p.name);
        plan = p;
        open("312345");
        const RunResult run = this->run();
        std::set<std::string> ids;
        for (const StepResult& s : run.steps)
            for (const Measurement& m : s.measurements)
            {
                EXPECT_TRUE(std::regex_match(m.id, form)) << m.id;
                EXPECT_EQ(m.id.rfind(s.id + ".", 0), 0u) << m.id;
                EXPECT_TRUE(ids.insert(m.id).second) << "twice: " << m.id;
                EXPECT_EQ(units.count(m.unit), 1u) << m.id << " " << m.unit;
                const std::string quantity = m.id.substr(m.id.rfind('.') + 1);
                if (quantity == "mean")
                    EXPECT_EQ(m.limit, autotest::LimitKind::Range) << m.id;
                else if (quantity == "sigma")
                    EXPECT_EQ(m.limit, autotest::LimitKind::AtMost) << m.id;
                else if (s.id == "xdin0")
                    EXPECT_EQ(m.limit, autotest::LimitKind::None) << m.id;
                else
                    EXPECT_EQ(m.limit, autotest::LimitKind::Equal) << m.id;
            }
        session.close();
    }
}

// The samples behind each mean go into the record when the run, the plan or the step asks.
TEST_F(Engine, RawSamplesKeptWhenAskedFor)
{
    struct Case
    {
        const char* what;
        bool byRun, byPlan, byStep;
        std::set<std::string> kept; // steps whose means carry their samples
    };
    const Case cases[] = {
        {"nobody asks", false, false, false, {}},
        {"the run", true, false, false, {"ain0-ground", "ain1-ground", "aout0-ain2", "aout1-ain3"}},
        {"the plan",
         false,
         true,
         false,
         {"ain0-ground", "ain1-ground", "aout0-ain2", "aout1-ain3"}},
        {"one step", false, false, true, {"aout0-ain2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        plan = testplans::previousPlan();
        plan.keepRaw = c.byPlan;
        std::get<autotest::AnalogLoopbackStep>(plan.steps[3].body).analog.keepRaw = c.byStep;
        autotest::RunOptions options;
        options.keepRaw = c.byRun;
        open("312345");
        const RunResult run = this->run(options);
        std::set<std::string> kept;
        for (const StepResult& s : run.steps)
            for (const Measurement& m : s.measurements)
            {
                if (m.raw.empty())
                    continue;
                kept.insert(s.id);
                ASSERT_TRUE(m.id.ends_with(".mean")) << m.id;
                EXPECT_EQ(m.raw.size(), s.kind == "analog_input" ? 20u : 10u) << m.id;
                const double sum = std::accumulate(m.raw.begin(), m.raw.end(), 0.0);
                EXPECT_NEAR(sum / static_cast<double>(m.raw.size()), m.value.value_or(1e9), 1e-9);
            }
        EXPECT_EQ(kept, c.kept);
        session.close();
    }
}

// After a clean run the safe state writes only what the run did not leave safe already; the
// measurement is always stopped.
TEST_F(Engine, SafeStateAfterACleanRunWritesOnlyWhatIsNotSafe)
{
    struct Case
    {
        const char* what;
        std::string steps;
        std::vector<std::uint8_t> safeState; // the addresses written after the last step
    };
    const Case cases[] = {
        {"outputs and DOUT left set",
         testplans::loopback("l", 0, 2, "[1.0]") +
             R"(, {"id": "d", "kind": "digital_loopback", "patterns": ["0x01"]})",
         {216, 16, 0}},
        {"outputs and DOUT back at 0",
         testplans::loopback("l", 0, 2, "[1.0, 0.0]") +
             R"(, {"id": "d", "kind": "digital_loopback", "patterns": ["0x01", "all_low"]})",
         {216}},
        {"outputs never written",
         R"({"id": "d", "kind": "digital_loopback", "patterns": [0]})",
         {216, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        plan = testplans::parsed(R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [)" + c.steps +
                                 "]}");
        open("312345");
        dirty();
        const RunResult run = this->run();
        EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
        const std::vector<sim::Request> q = simulator.requests(kGood7241);
        ASSERT_GE(q.size(), c.safeState.size());
        std::vector<std::uint8_t> last;
        for (std::size_t i = q.size() - c.safeState.size(); i < q.size(); ++i)
            last.push_back(q[i].address);
        EXPECT_EQ(last, c.safeState);
        EXPECT_EQ(q.size(), autotest::planCost(plan, 1.0).exchanges);
        expectSafe(kGood7241);
        session.close();
    }
}

} // namespace
