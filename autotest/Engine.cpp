#include "autotest/Engine.h"

#include "autotest/StepKinds.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Analog.h"
#include "module/DeviceStatus.h"
#include "module/Registers.h"
#include "platform/Cas.h"
#include "platform/Stanice.h"
#include "platform/Text.h"

#include "vorn/Verze.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>

namespace autotest
{

using modul::AinOutcome;
using modul::AinResult;
using modul::AinSetup;
using modul::captureAin;
using modul::discardReceived;
using modul::exchangesMade;
using modul::initStatusText;
using modul::kAinStartMs;
using modul::Outcome;
using modul::readRegisters;
using modul::sampleStats;
using modul::SampleStats;
using modul::setAout;
using modul::startAin;
using modul::StatusBit;
using modul::statusBitText;
using modul::writeRegisters;

namespace
{

// After a failed exchange the module's late answer may still be on its way; the receive queue
// is cleared of it only after this time (longer than the USB chip's 16 ms latency timer).
constexpr std::uint32_t kQuietAfterFailureMs = 50;
// A wait looks at the cancel request at least this often.
constexpr std::uint32_t kWaitSliceMs = 20;
constexpr std::uint16_t kAoutZeroCode = 32768;

// Why a step ended early. Thrown and caught inside this unit only.
struct LinkLost // the module stopped answering: the link's text
{
    std::string text;
};
struct MeasureFault // the module answered, but not as a measurement needs
{
    std::string text;
};
struct Cancelled
{
};

std::string format(const char* fmt, double v)
{
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

std::string hex2(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

std::string signedVolts(double v)
{
    return format("%+.3f V", v);
}

// The identification's fixed-width texts without their padding (blanks or NULs).
std::string trimmed(const std::string& s)
{
    return std::string(text::paddingTrimmed(s));
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : "; ") + p;
    return s;
}

} // namespace

// Runs the steps of one plan on the opened module.
class StepRunner
{
public:
    StepRunner(const RunOptions& options, RunStats& stats, const Plan& plan,
               const ModuleIdentity& module)
        : options_(options), stats_(stats), plan_(plan), module_(module),
          outputs_(hasAnalogOutputs(module))
    {
    }

    void step(const PlanStep& s, StepResult& r)
    {
        failures_.clear();
        current_.reset();
        const StepKindEntry& kind = stepKindEntry(s.kind);
        if (kind.needsOutputs && !outputs_)
        {
            r.verdict = Verdict::Skip;
            r.message = "modul nemá analogové výstupy (jen VORN-7241)";
        }
        else
            kind.run(*this, s, r);
        if (r.verdict != Verdict::Skip)
        {
            r.verdict = failures_.empty() ? Verdict::Pass : Verdict::Fail;
            if (!failures_.empty())
                r.message = joined(failures_);
        }
    }

    // The measurement that was being taken when the step ended in ERROR, without a value.
    void keepInterrupted(StepResult& r)
    {
        if (!current_)
            return;
        current_->value.reset();
        current_->verdict = Verdict::Error;
        r.measurements.push_back(std::move(*current_));
        current_.reset();
    }

    // ---- the kinds' runners, called through the step kind table ----

    void identification(const IdentificationStep& s, StepResult& r)
    {
        identification(s, plan_, module_, r);
    }

private:
    // ---- traffic ----

    void checkCancel() const
    {
        if (options_.cancelRequested && options_.cancelRequested())
            throw Cancelled{};
    }

    // Asked by the analog sequence before each of its exchanges.
    bool goOn() const { return !(options_.cancelRequested && options_.cancelRequested()); }

    void check(const Outcome& r) const
    {
        if (!r.ok())
            throw LinkLost{r.error};
    }

    void check(const AinResult& r) const
    {
        switch (r.outcome)
        {
        case AinOutcome::Ok:
            return;
        case AinOutcome::Cancelled:
            throw Cancelled{};
        case AinOutcome::LinkFailure:
            throw LinkLost{r.text};
        case AinOutcome::Invalid:
        case AinOutcome::CaptureFault:
            throw MeasureFault{r.text};
        }
    }

    void write(std::uint8_t address, std::initializer_list<std::uint8_t> data)
    {
        checkCancel();
        check(writeRegisters(address, std::span(data.begin(), data.size())));
    }

    void read(std::uint8_t address, std::span<std::uint8_t> out)
    {
        checkCancel();
        check(readRegisters(address, out));
    }

    void wait(std::uint32_t ms)
    {
        stats_.waitedMs += ms;
        const std::uint32_t start = Cas_GetTickCount();
        for (;;)
        {
            checkCancel();
            const std::uint32_t gone = Cas_GetTickCount() - start;
            if (gone >= ms)
                return;
            Cas_Uspat(std::min(ms - gone, kWaitSliceMs));
        }
    }

    void setOutput(int output, double volts)
    {
        checkCancel();
        check(setAout(output, volts));
    }

    // The live view's sequence for the one input, then the module's start time.
    AinSetup startMeasurement(int input, const AnalogSetup& a)
    {
        AinSetup setup;
        setup.channels = {input};
        setup.rangeCode = a.rangeCode;
        setup.resolution24 = a.resolution24;
        check(startAin(setup, [this] { return goOn(); }));
        wait(kAinStartMs);
        return setup;
    }

    // `samples` sample sets of the one started input, in volts.
    std::vector<double> sample(const AinSetup& setup, unsigned samples)
    {
        std::vector<double> volts;
        volts.reserve(samples);
        std::vector<double> set;
        for (unsigned i = 0; i < samples; ++i)
        {
            check(captureAin(setup, set, [this] { return goOn(); }));
            volts.push_back(set.front());
        }
        return volts;
    }

    // ---- measurements ----

    Measurement& begin(std::string name, std::string unit)
    {
        current_.emplace();
        current_->name = std::move(name);
        current_->unit = std::move(unit);
        return *current_;
    }

    void judge(StepResult& r, std::string failure)
    {
        Measurement& m = *current_;
        m.verdict = failure.empty() ? Verdict::Pass : Verdict::Fail;
        if (!failure.empty())
            failures_.push_back(std::move(failure));
        r.measurements.push_back(std::move(m));
        current_.reset();
    }

    // A value judged against its limits; the text carries the decimals of the resolution.
    void judgeValue(StepResult& r, double value, int decimals)
    {
        Measurement& m = *current_;
        m.value = value;
        m.text = format(decimals > 4 ? "%.6f" : "%.4f", value);
        std::string failure;
        if (!withinLimits(value, m.low, m.high))
        {
            const char* f = decimals > 4 ? "%.6f" : "%.4f";
            failure = m.name + ": " + m.text + " " + m.unit;
            if (m.low && m.high)
                failure += " mimo meze " + format(f, *m.low) + " až " + format(f, *m.high);
            else if (m.high)
                failure += " nad mezí " + format(f, *m.high);
            else if (m.low)
                failure += " pod mezí " + format(f, *m.low);
            failure += " " + m.unit;
        }
        judge(r, failure);
    }

    // The average of the samples and their noise; `input` names the channel, `condition`
    // what it was measured at (" při AOUT0 = +5.000 V", or nothing).
    void voltage(StepResult& r, const std::string& input, const std::string& condition,
                 const AnalogSetup& a, double expected, const std::vector<double>& samples)
    {
        const std::string name = input + condition;
        const SampleStats st = sampleStats(samples);
        const int decimals = a.resolution24 ? 6 : 4;
        Measurement& m = begin(name, "V");
        m.expected = expected;
        m.low = expected - a.toleranceV;
        m.high = expected + a.toleranceV;
        judgeValue(r, st.mean, decimals);

        Measurement& n = begin(input + " šum (σ)" + condition, "V");
        n.high = a.maxNoiseV;
        judgeValue(r, st.sigma, decimals);
    }

    void identification(const IdentificationStep& s, const Plan& plan, const ModuleIdentity& module,
                        StepResult& r)
    {
        const DecodedDeviceStatus& d = module.decoded;
        const std::string type = trimmed(module.type);
        {
            Measurement& m = begin("Typ modulu", "");
            m.text = type;
            const bool known =
                std::find(plan.modules.begin(), plan.modules.end(), type) != plan.modules.end();
            std::string expected;
            for (const std::string& t : plan.modules)
                expected += (expected.empty() ? "" : " nebo ") + t;
            judge(r, known ? "" : "Typ modulu: \"" + type + "\", očekáván " + expected);
        }
        if (s.serialRequired)
        {
            const std::string serial = trimmed(module.serial);
            Measurement& m = begin("Výrobní číslo modulu", "");
            m.text = serial;
            const bool present =
                !serial.empty() && std::all_of(serial.begin(), serial.end(),
                                               [](char c)
                                               {
                                                   const auto b = static_cast<unsigned char>(c);
                                                   return b >= 0x20 && b != 0x7F;
                                               });
            judge(r, present ? "" : "Výrobní číslo modulu chybí nebo je nečitelné");
        }
        auto flag = [&](const char* name, std::optional<bool> want, StatusBit bit)
        {
            if (!want)
                return;
            const std::optional<bool> got = modul::statusBit(d, bit);
            Measurement& m = begin(name, "");
            m.expected = *want ? 1.0 : 0.0;
            if (got)
                m.value = *got ? 1.0 : 0.0;
            m.text = statusBitText(bit, got);
            judge(r, got == want ? ""
                                 : std::string(name) + ": " + m.text + ", očekáváno " +
                                       statusBitText(bit, want));
        };
        flag("Device Status / Režim", s.running, StatusBit::Running);
        flag("Device Status / Napájení I/O desek", s.ioPowerOk, StatusBit::IoPower);
        if (s.initStatus)
        {
            Measurement& m = begin("Device Status / Status inicializace", "");
            m.expected = *s.initStatus;
            if (d.initStatus)
                m.value = *d.initStatus;
            m.text = (d.initStatus ? std::to_string(*d.initStatus) : std::string("?")) + " (" +
                     d.initText + ")";
            judge(r, d.initStatus == s.initStatus
                         ? ""
                         : "Device Status / Status inicializace: " + m.text + ", očekáváno " +
                               std::to_string(*s.initStatus) + " (" +
                               initStatusText(*s.initStatus) + ")");
        }
        if (s.flagsMask != 0)
        {
            Measurement& m = begin("Device Status / Flags", "");
            m.expected = s.flagsExpected;
            if (d.flags)
                m.value = *d.flags;
            m.text = d.flags ? hex2(*d.flags) : "???";
            const bool ok = d.flags && (*d.flags & s.flagsMask) == s.flagsExpected;
            judge(r, ok ? ""
                        : "Device Status / Flags: " + m.text + ", v bitech " + hex2(s.flagsMask) +
                              " očekáváno " + hex2(s.flagsExpected));
        }
        flag("Device Status / DIP SW segment 2", s.dipSwitch2, StatusBit::DipSwitch2);
    }

public:
    void analogInput(const AnalogInputStep& s, StepResult& r)
    {
        const std::string name = "AIN" + std::to_string(s.input);
        begin(name, "V");
        const AinSetup setup = startMeasurement(s.input, s.analog);
        wait(s.analog.settleMs);
        voltage(r, name, "", s.analog, s.expectedV, sample(setup, s.analog.samples));
    }

    void loopback(const AnalogLoopbackStep& s, StepResult& r)
    {
        const std::string in = "AIN" + std::to_string(s.input);
        auto at = [&s](double level)
        { return " při AOUT" + std::to_string(s.output) + " = " + signedVolts(level); };
        begin(in + at(s.levelsV.front()), "V");
        const AinSetup setup = startMeasurement(s.input, s.analog);
        for (const double level : s.levelsV)
        {
            begin(in + at(level), "V");
            setOutput(s.output, level);
            wait(s.analog.settleMs);
            voltage(r, in, at(level), s.analog, level, sample(setup, s.analog.samples));
        }
        setOutput(s.output, 0.0);
    }

    void digital(const DigitalLoopbackStep& s, StepResult& r)
    {
        std::uint8_t readLowWhenHigh = 0; // DIN bits read 0 while their DOUT was 1
        std::uint8_t readHighWhenLow = 0;
        for (const std::uint8_t pattern : s.patterns)
        {
            Measurement& m = begin("DIN při DOUT = " + hex2(pattern), "");
            m.expected = pattern;
            write(VORN7240_REG_DOUT, {pattern});
            wait(s.settleMs);
            std::array<std::uint8_t, 2> dio{}; // the DOUT latch and DIN
            read(VORN7240_REG_DIO, dio);
            const std::uint8_t din = dio[1];
            m.value = din;
            m.text = hex2(din);
            readLowWhenHigh |= pattern & ~din;
            readHighWhenLow |= ~pattern & din;
            std::string failure;
            if (din != pattern)
            {
                failure = m.name + ": čteno " + m.text;
                if (dio[0] != pattern)
                    failure += ", registr DOUT čten " + hex2(dio[0]);
            }
            judge(r, failure);
        }
        write(VORN7240_REG_DOUT, {0});
        // One line per faulty bit says more than one per pattern.
        if (!failures_.empty())
        {
            failures_.clear();
            for (int bit = 0; bit < 8; ++bit)
            {
                const bool low = (readLowWhenHigh >> bit & 1) != 0;
                const bool high = (readHighWhenLow >> bit & 1) != 0;
                if (low || high)
                    failures_.push_back(
                        "DIN" + std::to_string(bit) +
                        (low && high ? ": nesleduje DOUT" + std::to_string(bit)
                         : low       ? ": čteno 0 při DOUT" + std::to_string(bit) + " = 1"
                                     : ": čteno 1 při DOUT" + std::to_string(bit) + " = 0"));
            }
        }
    }

    void xdin(const XdinStep& s, StepResult& r)
    {
        Measurement& m = begin("XDIN0", "");
        if (s.expected)
            m.expected = *s.expected;
        std::array<std::uint8_t, 1> reg{};
        read(VORN7240_REG_XDIN, reg);
        const int bit = reg[0] & 1;
        m.value = bit;
        m.text = std::to_string(bit);
        if (!s.expected)
            r.message = "XDIN0 = " + m.text + " (neposuzuje se)";
        judge(r, !s.expected || *s.expected == bit
                     ? ""
                     : "XDIN0: čteno " + m.text + ", očekáváno " + std::to_string(*s.expected));
    }

private:
    const RunOptions& options_;
    RunStats& stats_;
    const Plan& plan_;
    const ModuleIdentity& module_;
    bool outputs_;
    std::optional<Measurement> current_;
    std::vector<std::string> failures_;
};

void runIdentification(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.identification(std::get<IdentificationStep>(step.body), result);
}

void runAnalogLoopback(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.loopback(std::get<AnalogLoopbackStep>(step.body), result);
}

void runAnalogInput(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.analogInput(std::get<AnalogInputStep>(step.body), result);
}

void runDigitalLoopback(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.digital(std::get<DigitalLoopbackStep>(step.body), result);
}

void runXdin(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.xdin(std::get<XdinStep>(step.body), result);
}

bool hasAnalogOutputs(const ModuleIdentity& module)
{
    return trimmed(module.type) == kVorn7241;
}

bool withinLimits(double value, std::optional<double> low, std::optional<double> high)
{
    if (std::isnan(value))
        return false;
    return (!low || value >= *low) && (!high || value <= *high);
}

std::string makeSafe(bool stopAtFailure)
{
    discardReceived();
    std::string first;
    auto attempt =
        [&first, stopAtFailure](std::uint8_t address, std::initializer_list<std::uint8_t> data)
    {
        if (stopAtFailure && !first.empty())
            return;
        const Outcome r = writeRegisters(address, std::span(data.begin(), data.size()));
        if (!r.ok() && first.empty())
            first = r.error;
    };
    attempt(VORN7240_REG_RIZENI, {VORN7240_RIZENI_STOP});
    // AOUT0 and AOUT1 lie next to each other: one write sets both to 0 V.
    attempt(VORN7240_REG_AOUT0,
            {kAoutZeroCode & 0xFF, kAoutZeroCode >> 8, kAoutZeroCode & 0xFF, kAoutZeroCode >> 8});
    attempt(VORN7240_REG_DOUT, {0});
    return first;
}

std::string toolVersion()
{
    return VORN_VERZE;
}

RunResult runTest(const Plan& plan, const ModuleIdentity& module, const RunOptions& options,
                  RunStats* stats)
{
    RunStats local;
    RunStats& st = stats != nullptr ? *stats : local;
    st = RunStats{};
    const std::uint64_t exchangesBefore = exchangesMade();

    RunResult run;
    run.toolVersion = toolVersion();
    run.station = options.station.empty() ? Stanice_Jmeno() : options.station;
    run.operatorName = options.operatorName;
    run.planName = plan.name;
    run.planHash = plan.hash;
    const std::int64_t startMs = Cas_GetSystemTime();
    run.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(startMs));
    run.startUtc = Cas_Iso(startMs, TCas_Iso::Utc);
    run.startLocal = Cas_Iso(startMs, TCas_Iso::Mistni);
    run.module = module;
    const std::uint32_t runStart = Cas_GetTickCount();

    StepRunner runner(options, st, plan, module);
    std::string notRun; // why the remaining steps are not run, once one is not
    const std::size_t n = plan.steps.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const PlanStep& s = plan.steps[i];
        StepResult r;
        r.id = s.id;
        r.kind = std::string(stepKindName(s.kind));
        r.title = s.title;
        if (!notRun.empty())
        {
            r.verdict = Verdict::Skip;
            r.message = notRun;
            run.steps.push_back(std::move(r));
            continue;
        }
        if (options.progress)
            options.progress(Progress{i + 1, n, s.title});
        const std::uint32_t t0 = Cas_GetTickCount();
        try
        {
            runner.step(s, r);
        }
        catch (const LinkLost& e)
        {
            runner.keepInterrupted(r);
            r.verdict = Verdict::Error;
            r.message = e.text;
            run.linkFailure = e.text;
            notRun = "neprovedeno: modul přestal odpovídat";
        }
        catch (const MeasureFault& e)
        {
            runner.keepInterrupted(r);
            r.verdict = Verdict::Error;
            r.message = e.text;
        }
        catch (const Cancelled&)
        {
            r.verdict = Verdict::Skip;
            r.message = "přerušeno obsluhou";
            run.cancelled = true;
            notRun = "neprovedeno: zkouška přerušena";
        }
        catch (const std::exception& e)
        {
            runner.keepInterrupted(r);
            r.verdict = Verdict::Error;
            r.message = e.what();
            notRun = "neprovedeno po vnitřní chybě";
        }
        r.duration = std::chrono::milliseconds(Cas_GetTickCount() - t0);
        run.steps.push_back(std::move(r));
    }

    // A failed exchange can leave (part of) its reply in the receive queue, where the next
    // exchange would take it for its own.
    const bool linkFailed =
        std::any_of(run.steps.begin(), run.steps.end(),
                    [](const StepResult& r) { return r.verdict == Verdict::Error; });
    const bool givenUp = options.briefSafeState && !run.linkFailure.empty() &&
                         options.cancelRequested && options.cancelRequested();
    if (givenUp)
        run.safeStateFailure = "neprovedeno: zkouška přerušena po selhání komunikace";
    else
    {
        if (linkFailed)
            Cas_Uspat(kQuietAfterFailureMs);
        run.safeStateFailure = makeSafe(options.briefSafeState);
    }
    run.safeState = run.safeStateFailure.empty();
    st.exchanges = exchangesMade() - exchangesBefore;

    std::vector<Verdict> verdicts;
    for (const StepResult& r : run.steps)
        verdicts.push_back(r.verdict);
    // A cancelled run has not judged the module.
    run.overall = run.cancelled ? Verdict::Error : overallVerdict(verdicts);
    run.duration = std::chrono::milliseconds(Cas_GetTickCount() - runStart);
    return run;
}

} // namespace autotest
