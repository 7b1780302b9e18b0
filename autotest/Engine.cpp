#include "autotest/Engine.h"

#include "autotest/Measurements.h"
#include "autotest/Schedule.h"
#include "autotest/StepKinds.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Analog.h"
#include "module/Registers.h"
#include "platform/Cas.h"
#include "platform/Stanice.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

#include "vorn/Verze.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <type_traits>
#include <variant>

namespace autotest
{

using modul::AinOutcome;
using modul::AinResult;
using modul::discardReceived;
using modul::exchangesMade;
using modul::Outcome;
using modul::readRegisters;
using modul::writeRegisters;

namespace
{

// After a failed exchange the module's late answer may still be on its way; the receive queue
// is cleared of it only after this time (longer than the USB chip's 16 ms latency timer).
constexpr std::uint32_t kQuietAfterFailureMs = 50;
// A wait looks at the cancel request at least this often.
constexpr std::uint32_t kWaitSliceMs = 20;
constexpr std::uint16_t kAoutZeroCode = 32768;

// Why the run left its schedule. Thrown and caught inside this unit only.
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

// What the run has put into the module: an output already at a phase's level needs no write,
// and the safe state after a clean run writes only what is not safe yet. Forgotten when an
// exchange failed or the module lost its measurement (a restart clears its registers).
struct KnownState
{
    bool measuring = false; // started by this run (the state before the run is not known)
    std::array<std::optional<std::uint16_t>, kAoutChannels> aout;
    std::optional<std::uint8_t> dout;
    bool dividerSet = false;
    std::optional<std::uint32_t> lastOutputWrite; // tick at the reply of the last output write
};

// Tick `a` lies at or after tick `b` (both read within half the counter's span).
bool atOrAfter(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) >= 0;
}

std::uint32_t laterOf(std::uint32_t a, std::uint32_t b)
{
    return atOrAfter(a, b) ? a : b;
}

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

// A background operation: one digital pattern (DOUT write, DIN read) or one XDIN read.
struct BackgroundOp
{
    std::size_t step = 0;
    std::size_t pattern = 0; // of a digital loopback
};

// The progress of one step through the schedule.
struct StepState
{
    explicit StepState(const std::string& id) : ids(id) {}
    bool done = false;
    StepIds ids;
    std::vector<std::string> failures;
    std::size_t next = 0;             // loopback levels or digital patterns judged so far
    std::vector<double> samples;      // of the input or the level being measured
    std::uint8_t readLowWhenHigh = 0; // DIN bits read 0 while their DOUT was 1
    std::uint8_t readHighWhenLow = 0;
    double spentMs = 0.0;
};

} // namespace

// Carries out the schedule of one plan on the opened module and keeps the record per step.
class StepRunner
{
public:
    StepRunner(const Plan& plan, const ModuleIdentity& module, const RunOptions& options,
               RunStats& stats, RunResult& run)
        : plan_(plan), module_(module), options_(options), stats_(stats), run_(run)
    {
        for (const PlanStep& s : plan.steps)
            state_.emplace_back(s.id);
    }

    // ---- the kinds' entries, called through the step kind table ----

    void identification(const PlanStep& s, StepResult& r)
    {
        StepState& st = state_[indexOf(s)];
        st.failures = judgeIdentification(std::get<IdentificationStep>(s.body), plan_, module_,
                                          st.ids, r.measurements);
        finish(indexOf(s));
    }

    // The step is measured as the schedule reaches it.
    void enlist(const PlanStep& s) { enlisted_.push_back(indexOf(s)); }

    void execute()
    {
        try
        {
            enlistAll();
            measureAnalogSteps();
            while (nextBackground_ < background_.size())
                runBackground();
            // A step that gave the schedule nothing to measure (no levels, no patterns) is
            // recorded as it stands.
            for (const std::size_t i : enlisted_)
                if (!state_[i].done)
                    finish(i);
        }
        catch (const LinkLost& e)
        {
            endInError(e.text, "neprovedeno: modul přestal odpovídat");
            run_.linkFailure = e.text;
        }
        catch (const Cancelled&)
        {
            stopped_ = true;
            run_.cancelled = true;
            const std::size_t cut = firstUnfinished();
            if (cut < state_.size())
            {
                result(cut).verdict = Verdict::Skip;
                result(cut).message = "přerušeno obsluhou";
                state_[cut].done = true;
            }
            notRun("neprovedeno: zkouška přerušena");
        }
        catch (const std::exception& e)
        {
            endInError(e.what(), "neprovedeno po vnitřní chybě");
        }
        for (std::size_t i = 0; i < state_.size(); ++i)
            result(i).duration =
                std::chrono::milliseconds(std::llround(std::max(0.0, state_[i].spentMs)));
    }

    // Every step into the record or the schedule; the background work in plan order.
    void enlistAll()
    {
        const bool outputs = hasAnalogOutputs(module_);
        advanceProgress();
        for (std::size_t i = 0; i < plan_.steps.size(); ++i)
        {
            const PlanStep& s = plan_.steps[i];
            const StepKindEntry& kind = stepKindEntry(s.kind);
            if (kind.needsOutputs && !outputs)
            {
                result(i).verdict = Verdict::Skip;
                result(i).message = "modul nemá analogové výstupy (jen VORN-7241)";
                state_[i].done = true;
                advanceProgress();
            }
            else
                kind.run(*this, s, result(i));
        }
        const Schedule all = makeSchedule(plan_, enlisted_);
        for (const std::size_t step : all.background)
        {
            if (const auto* d = std::get_if<DigitalLoopbackStep>(&plan_.steps[step].body))
                for (std::size_t p = 0; p < d->patterns.size(); ++p)
                    background_.push_back({step, p});
            else
                background_.push_back({step, 0});
        }
    }

    // What the safe state still has to write after a clean run: the measurement is stopped,
    // the outputs and DOUT are written unless this run left them at 0 already.
    std::string makeSafeAfterCleanRun()
    {
        std::string first;
        auto attempt = [&first](std::uint8_t address, std::initializer_list<std::uint8_t> data)
        {
            const Outcome r = writeRegisters(address, std::span(data.begin(), data.size()));
            if (!r.ok() && first.empty())
                first = r.error;
        };
        attempt(VORN7240_REG_RIZENI, {VORN7240_RIZENI_STOP});
        if (known_.aout[0] != kAoutZeroCode || known_.aout[1] != kAoutZeroCode)
            attempt(VORN7240_REG_AOUT0, {kAoutZeroCode & 0xFF, kAoutZeroCode >> 8,
                                         kAoutZeroCode & 0xFF, kAoutZeroCode >> 8});
        if (known_.dout != std::uint8_t{0})
            attempt(VORN7240_REG_DOUT, {0});
        return first;
    }

private:
    std::size_t indexOf(const PlanStep& s) const
    {
        return static_cast<std::size_t>(&s - plan_.steps.data());
    }

    StepResult& result(std::size_t i) { return run_.steps[i]; }

    bool keepRaw(const AnalogSetup& a) const
    {
        return plan_.keepRaw || a.keepRaw || options_.keepRaw;
    }

    // ---- progress and the end of steps ----

    // Each step is announced once, in plan order, when every step before it is done: the
    // first step still open is the one shown.
    void advanceProgress()
    {
        while (!stopped_ && announced_ < state_.size())
        {
            if (announced_ > 0 && !state_[announced_ - 1].done)
                return;
            const PlanStep& s = plan_.steps[announced_++];
            if (options_.progress)
                options_.progress(Progress{announced_, state_.size(), s.title});
        }
    }

    void finish(std::size_t i)
    {
        StepState& st = state_[i];
        StepResult& r = result(i);
        if (!st.failures.empty())
        {
            r.verdict = Verdict::Fail;
            r.message = joined(st.failures);
        }
        else
        {
            const bool judged =
                std::any_of(r.measurements.begin(), r.measurements.end(),
                            [](const Measurement& m) { return m.verdict == Verdict::Pass; });
            r.verdict = judged ? Verdict::Pass : Verdict::Info;
        }
        st.done = true;
        advanceProgress();
    }

    std::size_t firstUnfinished() const
    {
        for (std::size_t i = 0; i < state_.size(); ++i)
            if (!state_[i].done)
                return i;
        return state_.size();
    }

    // The step whose exchange failed: the first open one that the exchange served.
    std::size_t failedStep() const
    {
        for (const std::size_t i : serving_)
            if (!state_[i].done)
                return i;
        return firstUnfinished();
    }

    // The failed step ends in ERROR with the measurement it was taking; the steps still open
    // are not run.
    void endInError(const std::string& text, const std::string& why)
    {
        stopped_ = true;
        markError(failedStep(), text);
        notRun(why);
    }

    void markError(std::size_t i, const std::string& text)
    {
        if (i >= state_.size())
            return;
        StepResult& r = result(i);
        if (std::optional<Measurement> m = interrupted(i))
            r.measurements.push_back(std::move(*m));
        r.verdict = Verdict::Error;
        r.message = text;
        state_[i].done = true;
    }

    void notRun(const std::string& why)
    {
        for (std::size_t i = 0; i < state_.size(); ++i)
            if (!state_[i].done)
            {
                result(i).verdict = Verdict::Skip;
                result(i).message = why;
                result(i).measurements.clear();
                state_[i].done = true;
            }
    }

    // The measurement that step `i` was taking when it ended in ERROR, without a value.
    std::optional<Measurement> interrupted(std::size_t i)
    {
        StepState& st = state_[i];
        std::optional<Measurement> m;
        std::visit(
            [&](const auto& body)
            {
                using Body = std::decay_t<decltype(body)>;
                if constexpr (std::is_same_v<Body, AnalogInputStep>)
                    m = meanMeasurement(st.ids.id("mean"), "AIN" + std::to_string(body.input),
                                        body.analog, body.expectedV);
                else if constexpr (std::is_same_v<Body, AnalogLoopbackStep>)
                {
                    if (st.next >= levelCount(body))
                        return;
                    const double volts = levelVolts(body, st.next);
                    m = meanMeasurement(st.ids.id(st.ids.condition(levelCondition(volts)), "mean"),
                                        "AIN" + std::to_string(body.input) + levelName(body, volts),
                                        body.analog, volts);
                }
                else if constexpr (std::is_same_v<Body, DigitalLoopbackStep>)
                {
                    if (st.next >= body.patterns.size())
                        return;
                    const std::uint8_t p = body.patterns[st.next];
                    m = dinMeasurement(st.ids.id(st.ids.condition(patternCondition(p))), p);
                }
                else if constexpr (std::is_same_v<Body, XdinStep>)
                    m = xdinMeasurement(st.ids.id("level"), body.expected);
            },
            plan_.steps[i].body);
        if (m)
        {
            narrowLimits(plan_, *m);
            m->value.reset();
            m->verdict = Verdict::Error;
        }
        return m;
    }

    // ---- traffic ----

    void checkCancel() const
    {
        if (options_.cancelRequested && options_.cancelRequested())
            throw Cancelled{};
    }

    // Asked by the analog sequence before each of its exchanges.
    bool goOn() const { return !(options_.cancelRequested && options_.cancelRequested()); }

    static void check(const Outcome& r)
    {
        if (!r.ok())
            throw LinkLost{r.error};
    }

    static void check(const AinResult& r)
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

    // The time since `t0`, shared among the steps served.
    void charge(const std::vector<std::size_t>& served, std::uint32_t t0)
    {
        if (served.empty())
            return;
        const double each =
            static_cast<double>(Cas_GetTickCount() - t0) / static_cast<double>(served.size());
        for (const std::size_t i : served)
            state_[i].spentMs += each;
    }

    // Exchanges for the steps `served`; their time is shared among them, and a failure is the
    // first open one's. `run` asks for the cancel before each of its exchanges.
    template <typename Exchanges> void exchange(std::vector<std::size_t> served, Exchanges run)
    {
        serving_ = std::move(served);
        const std::uint32_t t0 = Cas_GetTickCount();
        run();
        charge(serving_, t0);
    }

    void sleep(std::uint32_t ms)
    {
        const std::uint32_t t0 = Cas_GetTickCount();
        Cas_Uspat(ms);
        stats_.waitedMs += ms;
        charge(serving_, t0);
    }

    // Waits for the tick `due`, doing background work meanwhile; what is left of the wait
    // is slept in slices that look at the cancel request.
    void waitUntil(std::uint32_t due, const std::vector<std::size_t>& served)
    {
        for (;;)
        {
            checkCancel();
            const std::uint32_t now = Cas_GetTickCount();
            if (atOrAfter(now, due))
                return;
            if (nextBackground_ < background_.size())
            {
                runBackground();
                continue;
            }
            serving_ = served;
            sleep(std::min(due - now, kWaitSliceMs));
        }
    }

    // A plain wait (a digital settle time) that looks at the cancel request.
    void wait(std::uint32_t ms)
    {
        const std::uint32_t start = Cas_GetTickCount();
        for (;;)
        {
            checkCancel();
            const std::uint32_t gone = Cas_GetTickCount() - start;
            if (gone >= ms)
                return;
            sleep(std::min(ms - gone, kWaitSliceMs));
        }
    }

    // ---- the analog part: starts, phases, captures ----

    void measureAnalogSteps()
    {
        for (;;)
        {
            std::vector<std::size_t> open;
            for (const std::size_t i : enlisted_)
                if (!state_[i].done && isAnalog(i))
                    open.push_back(i);
            if (open.empty())
                return;
            const Schedule schedule = makeSchedule(plan_, open);
            try
            {
                for (const MeasurementStart& start : schedule.starts)
                    measure(start);
                return;
            }
            catch (const MeasureFault& e)
            {
                // The module has lost its measurement (a restart clears every register): the
                // failed step keeps the error, the others are measured again from a new start.
                markError(failedStep(), e.text);
                known_ = KnownState{};
                for (const std::size_t i : open)
                    if (!state_[i].done)
                    {
                        const double spent = state_[i].spentMs;
                        state_[i] = StepState(plan_.steps[i].id);
                        state_[i].spentMs = spent;
                        result(i).measurements.clear();
                    }
                advanceProgress();
            }
        }
    }

    bool isAnalog(std::size_t i) const
    {
        const StepKind k = plan_.steps[i].kind;
        return k == StepKind::AnalogInput || k == StepKind::AnalogLoopback;
    }

    std::vector<std::size_t> openOf(const std::vector<std::size_t>& steps) const
    {
        std::vector<std::size_t> r;
        for (const std::size_t i : steps)
            if (!state_[i].done)
                r.push_back(i);
        return r;
    }

    // Both outputs in one write, only when the phase changes a level.
    void setOutputs(const Phase& phase)
    {
        bool change = false;
        for (std::size_t o = 0; o < kAoutChannels; ++o)
            change = change || (phase.codes[o] && known_.aout[o] != phase.codes[o]);
        if (!change)
            return;
        std::array<std::uint16_t, kAoutChannels> codes{};
        for (std::size_t o = 0; o < kAoutChannels; ++o)
            codes[o] = phase.codes[o] ? *phase.codes[o] : known_.aout[o].value_or(kAoutZeroCode);
        std::vector<std::size_t> served;
        for (const LevelTask& t : phase.levels)
            served.push_back(t.step);
        std::sort(served.begin(), served.end());
        exchange(openOf(served),
                 [&]
                 {
                     checkCancel();
                     const std::array<std::uint8_t, 4> bytes = {
                         static_cast<std::uint8_t>(codes[0] & 0xFF),
                         static_cast<std::uint8_t>(codes[0] >> 8),
                         static_cast<std::uint8_t>(codes[1] & 0xFF),
                         static_cast<std::uint8_t>(codes[1] >> 8)};
                     check(writeRegisters(VORN7240_REG_AOUT0, bytes));
                 });
        for (std::size_t o = 0; o < kAoutChannels; ++o)
            known_.aout[o] = codes[o];
        known_.lastOutputWrite = Cas_GetTickCount();
    }

    void measure(const MeasurementStart& start)
    {
        // The first phase's outputs are set before the start, so that they settle during it.
        setOutputs(start.phases.front());
        modul::AinSetup setup = start.setup;
        setup.dividerSet = known_.dividerSet;
        exchange(openOf(start.steps),
                 [&] { check(modul::startAin(setup, [this] { return goOn(); })); });
        known_.measuring = true;
        known_.dividerSet = true;

        std::uint32_t due = Cas_GetTickCount() + start.firstCaptureMs;
        unsigned taken = 0; // captures of this start so far
        std::vector<double> volts;
        for (std::size_t p = 0; p < start.phases.size(); ++p)
        {
            const Phase& phase = start.phases[p];
            if (p > 0)
                setOutputs(phase);
            if (known_.lastOutputWrite)
                due = laterOf(due, *known_.lastOutputWrite + phase.settleMs);
            for (unsigned c = 0; c < phase.captures; ++c, ++taken)
            {
                std::vector<std::size_t> served;
                for (const LevelTask& t : phase.levels)
                    if (c < t.samples)
                        served.push_back(t.step);
                for (const InputTask& t : start.inputs)
                    if (taken < t.samples)
                        served.push_back(t.step);
                std::sort(served.begin(), served.end());
                waitUntil(due, served);
                const std::uint32_t requested = Cas_GetTickCount();
                exchange(served, [&]
                         { check(modul::captureAin(setup, volts, [this] { return goOn(); })); });
                due = requested + plan_.minCaptureIntervalMs;

                for (const LevelTask& t : phase.levels)
                    if (c < t.samples)
                    {
                        state_[t.step].samples.push_back(volts.at(t.slot));
                        if (c + 1 == t.samples)
                            judgeLevel(t);
                    }
                for (const InputTask& t : start.inputs)
                    if (taken < t.samples)
                    {
                        state_[t.step].samples.push_back(volts.at(t.slot));
                        if (taken + 1 == t.samples)
                            judgeInput(t);
                    }
            }
        }
    }

    static std::string levelName(const AnalogLoopbackStep& s, double volts)
    {
        return " při AOUT" + std::to_string(s.output) + " = " + signedVolts(volts);
    }

    // The mean and the noise of the samples, judged; the samples go with the mean when kept.
    void judgeVoltages(std::size_t step, const std::string& condition, const std::string& input,
                       const std::string& at, const AnalogSetup& a, double expected)
    {
        StepState& st = state_[step];
        StepResult& r = result(step);
        const modul::SampleStats stats = modul::sampleStats(st.samples);
        auto id = [&](const char* quantity)
        { return condition.empty() ? st.ids.id(quantity) : st.ids.id(condition, quantity); };

        Measurement mean = meanMeasurement(id("mean"), input + at, a, expected);
        narrowLimits(plan_, mean);
        std::string failure = judgeVoltage(mean, stats.mean, a.resolution24);
        if (!failure.empty())
            st.failures.push_back(std::move(failure));
        if (keepRaw(a))
            mean.raw = st.samples;
        r.measurements.push_back(std::move(mean));

        Measurement noise = noiseMeasurement(id("sigma"), input + " šum (σ)" + at, a);
        narrowLimits(plan_, noise);
        failure = judgeVoltage(noise, stats.sigma, a.resolution24);
        if (!failure.empty())
            st.failures.push_back(std::move(failure));
        r.measurements.push_back(std::move(noise));
        st.samples.clear();
    }

    void judgeLevel(const LevelTask& t)
    {
        const auto& s = std::get<AnalogLoopbackStep>(plan_.steps[t.step].body);
        StepState& st = state_[t.step];
        const double volts = levelVolts(s, t.level);
        judgeVoltages(t.step, st.ids.condition(levelCondition(volts)),
                      "AIN" + std::to_string(s.input), levelName(s, volts), s.analog, volts);
        if (++st.next == levelCount(s))
            finish(t.step);
    }

    void judgeInput(const InputTask& t)
    {
        const auto& s = std::get<AnalogInputStep>(plan_.steps[t.step].body);
        judgeVoltages(t.step, "", "AIN" + std::to_string(s.input), "", s.analog, s.expectedV);
        finish(t.step);
    }

    // ---- the background: digital patterns and XDIN, in the analog part's waits ----

    void runBackground()
    {
        const BackgroundOp op = background_[nextBackground_];
        const PlanStep& s = plan_.steps[op.step];
        if (const auto* d = std::get_if<DigitalLoopbackStep>(&s.body))
            pattern(op.step, *d);
        else
            xdin(op.step, std::get<XdinStep>(s.body));
        ++nextBackground_;
    }

    void pattern(std::size_t step, const DigitalLoopbackStep& s)
    {
        StepState& st = state_[step];
        const std::uint8_t pattern = s.patterns[st.next];
        std::array<std::uint8_t, 2> dio{}; // the DOUT latch and DIN
        exchange({step},
                 [&]
                 {
                     checkCancel();
                     const std::array<std::uint8_t, 1> out = {pattern};
                     check(writeRegisters(VORN7240_REG_DOUT, out));
                 });
        known_.dout = pattern;
        wait(s.settleMs);
        exchange({step},
                 [&]
                 {
                     checkCancel();
                     check(readRegisters(VORN7240_REG_DIO, dio));
                 });

        const std::uint8_t din = dio[1];
        Measurement m =
            dinMeasurement(st.ids.id(st.ids.condition(patternCondition(pattern))), pattern);
        std::string failure = judgeDin(m, pattern, dio[0], din);
        if (!failure.empty())
            st.failures.push_back(std::move(failure));
        result(step).measurements.push_back(std::move(m));
        st.readLowWhenHigh |= pattern & ~din;
        st.readHighWhenLow |= ~pattern & din;
        if (++st.next < s.patterns.size())
            return;
        // One line per faulty bit says more than one per pattern.
        if (!st.failures.empty())
            st.failures = dinBitFailures(st.readLowWhenHigh, st.readHighWhenLow);
        finish(step);
    }

    void xdin(std::size_t step, const XdinStep& s)
    {
        StepState& st = state_[step];
        std::array<std::uint8_t, 1> reg{};
        exchange({step},
                 [&]
                 {
                     checkCancel();
                     check(readRegisters(VORN7240_REG_XDIN, reg));
                 });
        Measurement m = xdinMeasurement(st.ids.id("level"), s.expected);
        std::string failure = judgeXdin(m, reg[0] & 1);
        if (!failure.empty())
            st.failures.push_back(std::move(failure));
        if (!s.expected)
            result(step).message = "XDIN0 = " + m.text + " (neposuzuje se)";
        result(step).measurements.push_back(std::move(m));
        finish(step);
    }

    const Plan& plan_;
    const ModuleIdentity& module_;
    const RunOptions& options_;
    RunStats& stats_;
    RunResult& run_;
    std::vector<StepState> state_; // per plan step
    std::vector<std::size_t> enlisted_;
    std::vector<BackgroundOp> background_;
    std::size_t nextBackground_ = 0;
    std::vector<std::size_t> serving_; // the steps the current exchange or wait serves
    KnownState known_;
    std::size_t announced_ = 0;
    bool stopped_ = false; // ended early: no further progress is announced
};

void runIdentification(StepRunner& runner, const PlanStep& step, StepResult& result)
{
    runner.identification(step, result);
}

void runAnalogLoopback(StepRunner& runner, const PlanStep& step, StepResult&)
{
    runner.enlist(step);
}

void runAnalogInput(StepRunner& runner, const PlanStep& step, StepResult&)
{
    runner.enlist(step);
}

void runDigitalLoopback(StepRunner& runner, const PlanStep& step, StepResult&)
{
    runner.enlist(step);
}

void runXdin(StepRunner& runner, const PlanStep& step, StepResult&)
{
    runner.enlist(step);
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
    run.runId = uuid::randomV4();
    run.toolVersion = toolVersion();
    run.d2xxVersion = module.d2xxVersion;
    run.station = options.station.empty() ? Stanice_Jmeno() : options.station;
    run.fixture = options.fixture;
    run.lot = options.lot;
    run.operatorName = options.operatorName;
    run.attempt = options.attempt;
    run.planName = plan.name;
    run.planHash = plan.hash;
    run.planText = plan.text;
    const std::int64_t startMs = Cas_GetSystemTime();
    run.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(startMs));
    run.startUtc = Cas_Iso(startMs, TCas_Iso::Utc);
    run.startLocal = Cas_Iso(startMs, TCas_Iso::Mistni);
    run.module = module;
    const std::uint32_t runStart = Cas_GetTickCount();

    for (const PlanStep& s : plan.steps)
    {
        StepResult r;
        r.id = s.id;
        r.kind = std::string(stepKindName(s.kind));
        r.title = s.title;
        run.steps.push_back(std::move(r));
    }
    StepRunner runner(plan, module, options, st, run);
    runner.execute();

    const bool failed =
        std::any_of(run.steps.begin(), run.steps.end(),
                    [](const StepResult& r) { return r.verdict == Verdict::Error; });
    const bool givenUp = options.briefSafeState && !run.linkFailure.empty() &&
                         options.cancelRequested && options.cancelRequested();
    if (givenUp)
        run.safeStateFailure = "neprovedeno: zkouška přerušena po selhání komunikace";
    else if (!failed && !run.cancelled)
        run.safeStateFailure = runner.makeSafeAfterCleanRun();
    else
    {
        // A failed exchange can leave (part of) its reply in the receive queue, where the next
        // exchange would take it for its own.
        if (failed)
            Cas_Uspat(kQuietAfterFailureMs);
        run.safeStateFailure = makeSafe(options.briefSafeState);
    }
    run.safeState = run.safeStateFailure.empty();
    st.exchanges = exchangesMade() - exchangesBefore;

    std::vector<Verdict> verdicts;
    for (const StepResult& r : run.steps)
        verdicts.push_back(r.verdict);
    // A cancelled run has not judged the module; one that could not be made safe left it in a
    // state nobody knows.
    run.overall = run.cancelled ? Verdict::Error : overallVerdict(verdicts);
    if (!run.safeState && run.overall != Verdict::Fail)
        run.overall = Verdict::Error;
    run.duration = std::chrono::milliseconds(Cas_GetTickCount() - runStart);
    return run;
}

} // namespace autotest
