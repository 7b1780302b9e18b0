// The automatic test against simulated modules on the standard test adapter: a healthy module
// passes, each defect fails exactly its own step, a link that stops answering ends in ERROR
// with the link's text, a cancel stops between exchanges, and whatever happens the module is
// left stopped with its outputs at 0 V and DOUT 0.
#include "autotest/Engine.h"
#include "autotest/Session.h"
#include "module/Registers.h"
#include "platform/Stanice.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    autotest::Plan plan = autotest::defaultPlan();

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
    const RunResult run = this->run(options);

    EXPECT_EQ(run.overall, Verdict::Pass) << describe(run);
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.linkFailure, "");
    ASSERT_EQ(run.steps.size(), kSteps.size());
    for (std::size_t i = 0; i < kSteps.size(); ++i)
    {
        EXPECT_EQ(run.steps[i].id, kSteps[i]);
        EXPECT_EQ(run.steps[i].verdict, Verdict::Pass)
            << run.steps[i].id << ": " << run.steps[i].message;
        for (const Measurement& m : run.steps[i].measurements)
            EXPECT_EQ(m.verdict, Verdict::Pass) << m.name;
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
    EXPECT_EQ(plus5.unit, "V");
    ASSERT_TRUE(plus5.value);
    EXPECT_NEAR(*plus5.value, 5.0, 0.003);
    EXPECT_DOUBLE_EQ(plus5.low.value_or(0), 4.98);
    EXPECT_DOUBLE_EQ(plus5.high.value_or(0), 5.02);
    EXPECT_EQ(plus5.expected, 5.0);
    const Measurement& noise = run.steps[1].measurements[1];
    EXPECT_EQ(noise.name, "AIN0 šum (σ)");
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
    EXPECT_EQ(run.startUtc, "2026-12-17T05:19:36Z");
    EXPECT_EQ(run.start.time_since_epoch(), std::chrono::milliseconds(fixedInstant()));
    EXPECT_GT(run.steps[3].duration.count(), 0);
    EXPECT_GE(run.duration, run.steps[3].duration);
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
};

const DefectCase kDefects[] = {
    {"DIN3 stuck low", [](sim::Defects& d) { d.dinStuckLow = 1 << 3; }, "dout-din",
     "DIN3: čteno 0 při DOUT3 = 1"},
    {"DIN6 stuck high", [](sim::Defects& d) { d.dinStuckHigh = 1 << 6; }, "dout-din",
     "DIN6: čteno 1 při DOUT6 = 0"},
    {"AOUT0 gain 2 % low", [](sim::Defects& d) { d.aoutGain[0] = 0.98; }, "aout0-ain2",
     "AIN2 při AOUT0 = -5.000 V: -4.89"},
    {"AOUT1 offset 50 mV", [](sim::Defects& d) { d.aoutOffsetVolts[1] = 0.05; }, "aout1-ain3",
     "AIN3 při AOUT1 = +0.000 V: 0.04"},
    {"AIN0 offset 30 mV", [](sim::Defects& d) { d.ainOffsetVolts[0] = 0.03; }, "ain0-ground",
     "V mimo meze -0.0100 až 0.0100 V"},
    {"AIN3 offset -30 mV", [](sim::Defects& d) { d.ainOffsetVolts[3] = -0.03; }, "aout1-ain3",
     "mimo meze -5.0200 až -4.9800 V"},
    {"AIN1 dead", [](sim::Defects& d) { d.ainDead = 1 << 1; }, "ain1-ground",
     "AIN1: -10.0000 V mimo meze -0.0100 až 0.0100 V"},
    {"AIN2 dead", [](sim::Defects& d) { d.ainDead = 1 << 2; }, "aout0-ain2", "AIN2 při AOUT0"},
    {"AIN1 noisy", [](sim::Defects& d) { d.ainNoiseVolts[1] = 0.01; }, "ain1-ground",
     "AIN1 šum (σ): 0.0"},
    {"AIN2 noisy", [](sim::Defects& d) { d.ainNoiseVolts[2] = 0.01; }, "aout0-ain2",
     "AIN2 šum (σ) při AOUT0"},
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
        EXPECT_EQ(stepsWith(run, Verdict::Pass).size(), kSteps.size() - 1) << describe(run);
        EXPECT_NE(step(run, c.failingStep).message.find(c.message), std::string::npos)
            << step(run, c.failingStep).message;
        expectSafe(kGood7241);
        session.close();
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

// Faults at several places of the run: in the grounded inputs, a loopback, the digital test.
const unsigned kFaultAt[] = {20, 150, 210};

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
            for (auto s = run.steps.begin(); s != error; ++s)
                EXPECT_EQ(s->verdict, Verdict::Pass) << s->id;
            for (auto s = error + 1; s != run.steps.end(); ++s)
            {
                EXPECT_EQ(s->verdict, Verdict::Skip) << s->id;
                EXPECT_EQ(s->message, "neprovedeno: modul přestal odpovídat");
            }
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
// that step cannot judge the input, the next steps start their measurement afresh.
TEST_F(Engine, RestartMidMeasurementIsAnErrorOfThatStepOnly)
{
    open("312345");
    int asked = 0;
    autotest::RunOptions options;
    options.cancelRequested = [&asked]
    {
        if (++asked == 40) // between two exchanges of AIN0's samples
        {
            EXPECT_EQ(VORNLKX_Restart(), VORNLKX_OK);
        }
        return false;
    };
    const RunResult run = this->run(options);
    EXPECT_EQ(run.overall, Verdict::Error);
    EXPECT_EQ(stepsWith(run, Verdict::Error), std::set<std::string>{"ain0-ground"});
    EXPECT_EQ(step(run, "ain0-ground").message, "Neukončeno zachycení SWFIFO dat (0 B místo 2 B)");
    EXPECT_EQ(stepsWith(run, Verdict::Pass).size(), kSteps.size() - 1) << describe(run);
    EXPECT_EQ(simulator.restarts(kGood7241), 1);
    expectSafe(kGood7241);
}

TEST_F(Engine, UnpluggedModuleCannotBeMadeSafeAndSaysSo)
{
    open("312345");
    simulator.armFault(sim::Fault::Unplug, 100);
    const RunResult run = this->run();
    EXPECT_EQ(run.overall, Verdict::Error);
    EXPECT_EQ(step(run, "ain1-ground").verdict, Verdict::Error);
    EXPECT_EQ(step(run, "ain1-ground").message, "FTDI driver failure");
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
    for (const int after : {1, 100, 230, 400})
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
        for (auto s = run.steps.begin(); s != cut; ++s)
            EXPECT_EQ(s->verdict, Verdict::Pass) << s->id;
        for (auto s = cut + 1; s != run.steps.end(); ++s)
        {
            EXPECT_EQ(s->verdict, Verdict::Skip);
            EXPECT_EQ(s->message, "neprovedeno: zkouška přerušena");
        }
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

} // namespace
