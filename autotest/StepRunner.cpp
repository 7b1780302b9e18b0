/*
 * Runs a plan's steps against one module and writes a verdict, measurements and duration for each
 * into the run's record. Steps without traffic are judged first; then the measured steps are
 * sampled in the schedule's starts, with background operations filling the waits between captures,
 * and leftover operations follow. Failures and cancelling travel as exceptions: a measurement
 * fault restarts the measurement for the steps still open, while a lost link or a cancel ends the
 * run. state_ runs parallel to the plan's steps, serving_ names the steps the current traffic is
 * for, and known_ holds what is known of the module's registers, so that needless writes can be
 * left out.
 */
#include "autotest/StepRunner.h"

#include "autotest/StepKinds.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Analog.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace autotest
{

using modul::kAoutZeroCode;

using modul::AinOutcome;
using modul::AinResult;
using modul::Outcome;
using modul::writeRegisters;

namespace
{

// A wait looks at the cancel request at least this often.
constexpr std::uint32_t kWaitSliceMs = 20;

// Why the run left its schedule. Thrown and caught inside this unit only.
struct LinkLost // the module stopped answering: the link's text
{
    std::string text;
};
struct MeasureFault // the module answered, but not as a measurement needs
{
    std::string text;
};
// Carries no text: the step that was cut short gets a fixed message in execute().
struct Cancelled
{
};

// Tick `a` lies at or after tick `b` (both read within half the counter's span).
bool atOrAfter(std::uint32_t a, std::uint32_t b)
{
    // The unsigned difference wraps, and its sign gives the order across the counter's overflow: a
    // = 5 and b = 0xFFFFFFFE differ by 7, so a is later, where a plain comparison would say the
    // opposite.
    return static_cast<std::int32_t>(a - b) >= 0;
}

std::uint32_t laterOf(std::uint32_t a, std::uint32_t b)
{
    return atOrAfter(a, b) ? a : b;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : "; ") + p;
    return s;
}

} // namespace

StepRunner::StepRunner(const Plan& plan, const ModuleIdentity& module, const RunOptions& options,
                       RunStats& stats, RunResult& run)
    : plan_(plan), module_(module), options_(options), stats_(stats), run_(run)
{
    // One state per step in plan order, so one index serves plan_.steps, state_ and the results.
    for (const PlanStep& s : plan.steps)
        state_.emplace_back(s.id);
}

void StepRunner::execute()
{
    // The link and cancel exceptions do not derive from std::exception, so each needs its own
    // handler. Whichever way the run ends, the handlers leave no step open, and the durations are
    // filled in afterwards for all of them.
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
        // The step cut short keeps the measurements it has already made. It is marked done before
        // notRun(), which clears the measurements of the steps it skips.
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
void StepRunner::enlistAll()
{
    // Every step takes one of three ways: skipped for want of outputs, judged at once, or enlisted
    // for the schedule. Only enlisted steps can cause traffic later.
    const bool outputs = hasAnalogOutputs(module_);
    // Announces the first step before anything is judged; later calls move on as steps get done.
    advanceProgress();
    for (std::size_t i = 0; i < plan_.steps.size(); ++i)
    {
        const StepKindEntry& kind = stepKindEntry(plan_.steps[i].kind);
        if (kind.needsOutputs && !outputs)
        {
            result(i).verdict = Verdict::Skip;
            result(i).message = "modul nemá analogové výstupy (jen VORN-7241)";
            state_[i].done = true;
            advanceProgress();
        }
        else if (kind.traffic == StepTraffic::None)
            kind.judge(*this, i);
        else
            enlisted_.push_back(i);
    }
    const Schedule all = makeSchedule(plan_, enlisted_);
    for (const std::size_t step : all.background)
    {
        const StepBody& body = plan_.steps[step].body;
        // The step's index is entered once per operation: step 4 with three operations adds 4, 4,
        // 4, and a step with none adds nothing. runBackground() takes one entry at a time.
        background_.insert(background_.end(), stepKindOf(body).operations(body), step);
    }
}

// Each write is tried even if an earlier one failed, since the others may still get through. The
// first error is returned, and an empty string means that no write failed.
std::string StepRunner::makeSafeAfterCleanRun()
{
    std::string first;
    auto attempt = [&first](std::uint8_t address, std::initializer_list<std::uint8_t> data)
    {
        const Outcome r = writeRegisters(address, std::span(data.begin(), data.size()));
        if (!r.ok() && first.empty())
            first = r.error;
    };
    attempt(VORN7240_REG_RIZENI, {VORN7240_RIZENI_STOP});
    // An output whose code is not known compares unequal to the zero code, so it is written too.
    // One write covers both outputs, low byte first.
    if (known_.aout[0] != kAoutZeroCode || known_.aout[1] != kAoutZeroCode)
        attempt(VORN7240_REG_AOUT0, {kAoutZeroCode & 0xFF, kAoutZeroCode >> 8, kAoutZeroCode & 0xFF,
                                     kAoutZeroCode >> 8});
    if (known_.dout != std::uint8_t{0})
        attempt(VORN7240_REG_DOUT, {0});
    return first;
}

bool StepRunner::keepRaw(const AnalogSetup& a) const
{
    return plan_.keepRaw || a.keepRaw || options_.keepRaw;
}

// ---- progress and the end of steps ----

// Each step is announced once, in plan order, when every step before it is done: the
// first step still open is the one shown.
void StepRunner::advanceProgress()
{
    // Steps may get done out of plan order. If step 2 is done while step 1 is still open, the loop
    // stops at step 1; once that is done, it announces step 2 and goes straight on to step 3.
    // After stopped_ is set nothing more is announced.
    while (!stopped_ && announced_ < state_.size())
    {
        if (announced_ > 0 && !state_[announced_ - 1].done)
            return;
        // announced_ is raised before it is reported, so the progress number counts from 1.
        const PlanStep& s = plan_.steps[announced_++];
        if (options_.progress)
            options_.progress(Progress{announced_, state_.size(), s.title});
    }
}

// Failures collected during judging decide first. Without them the step passes if at least one of
// its measurements passed; one with nothing but informative values, or with no measurements, ends
// as Info.
void StepRunner::finish(std::size_t i)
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

std::size_t StepRunner::firstUnfinished() const
{
    for (std::size_t i = 0; i < state_.size(); ++i)
        if (!state_[i].done)
            return i;
    return state_.size();
}

// The step whose exchange failed: the first open one that the exchange served.
std::size_t StepRunner::failedStep() const
{
    // serving_ may still list steps that got done in the meantime, so those are passed over. If
    // none of them is open, the blame falls on the first unfinished step of the plan.
    for (const std::size_t i : serving_)
        if (!state_[i].done)
            return i;
    return firstUnfinished();
}

// The failed step ends in ERROR with the measurement it was taking; the steps still open
// are not run.
void StepRunner::endInError(const std::string& text, const std::string& why)
{
    // The order matters: stopped_ silences the progress, then the failed step is found while it is
    // still open, and only then does notRun() close the rest.
    stopped_ = true;
    markError(failedStep(), text);
    notRun(why);
}

void StepRunner::markError(std::size_t i, const std::string& text)
{
    // failedStep() returns the number of steps when all are done; then there is nothing to mark.
    if (i >= state_.size())
        return;
    StepResult& r = result(i);
    // Added behind the measurements the step has finished, which stay in the record.
    if (std::optional<Measurement> m = interrupted(i))
        r.measurements.push_back(std::move(*m));
    r.verdict = Verdict::Error;
    r.message = text;
    state_[i].done = true;
}

void StepRunner::notRun(const std::string& why)
{
    for (std::size_t i = 0; i < state_.size(); ++i)
        if (!state_[i].done)
        {
            result(i).verdict = Verdict::Skip;
            result(i).message = why;
            // Partial measurements are dropped, so a skipped step does not look half judged.
            result(i).measurements.clear();
            state_[i].done = true;
        }
}

// The measurement that step `i` was taking when it ended in ERROR, without a value.
std::optional<Measurement> StepRunner::interrupted(std::size_t i)
{
    const PlanStep& step = plan_.steps[i];
    const auto taking = stepKindOf(step.body).interrupted;
    std::optional<Measurement> m = taking != nullptr ? taking(step, state_[i]) : std::nullopt;
    if (m)
    {
        // The limits are narrowed as for a finished measurement, so the record shows those that
        // would have applied. Value and verdict are set last, whatever the kind had put there.
        narrowLimits(plan_, *m);
        m->value.reset();
        m->verdict = Verdict::Error;
    }
    return m;
}

// ---- traffic ----

void StepRunner::checkCancel() const
{
    if (options_.cancelRequested && options_.cancelRequested())
        throw Cancelled{};
}

// Asked by the analog sequence before each of its exchanges.
bool StepRunner::goOn() const
{
    // Answers with a bool where checkCancel() throws, because it is handed to the analog sequence
    // as a callback. The sequence reports the stop as AinOutcome::Cancelled, which check() turns
    // into the exception.
    return !(options_.cancelRequested && options_.cancelRequested());
}

void StepRunner::check(const Outcome& r)
{
    if (!r.ok())
        throw LinkLost{r.error};
}

void StepRunner::check(const AinResult& r)
{
    // The outcome decides how far the damage goes: LinkLost ends the run, while MeasureFault costs
    // one step and has the others measured again.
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
void StepRunner::charge(const std::vector<std::size_t>& served, std::uint32_t t0)
{
    if (served.empty())
        return;
    // The unsigned subtraction holds across a wrap of the tick counter. A capture of 30 ms that
    // serves three steps adds 10 ms to each, so shared time is not counted several times over.
    const double each =
        static_cast<double>(Cas_GetTickCount() - t0) / static_cast<double>(served.size());
    for (const std::size_t i : served)
        state_[i].spentMs += each;
}

void StepRunner::sleep(std::uint32_t ms)
{
    const std::uint32_t t0 = Cas_GetTickCount();
    Cas_Uspat(ms);
    stats_.waitedMs += ms;
    // Charges the time that really passed, which may be longer than ms; waitedMs counts the time
    // asked for.
    charge(serving_, t0);
}

// Waits for the tick `due`, doing background work meanwhile; what is left of the wait
// is slept in slices that look at the cancel request.
void StepRunner::waitUntil(std::uint32_t due, const std::vector<std::size_t>& served)
{
    for (;;)
    {
        checkCancel();
        const std::uint32_t now = Cas_GetTickCount();
        if (atOrAfter(now, due))
            return;
        // An operation is started without asking whether it fits into the time left, so the wait
        // may end after due, never before it. The clock and the cancel request are looked at again
        // after each operation.
        if (nextBackground_ < background_.size())
        {
            runBackground();
            continue;
        }
        // Set anew before each sleep, because background work may have served other steps.
        serving_ = served;
        sleep(std::min(due - now, kWaitSliceMs));
    }
}

// Measures from its own start and, unlike waitUntil(), runs no background work meanwhile.
void StepRunner::wait(std::uint32_t ms)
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

void StepRunner::measureAnalogSteps()
{
    // Each round schedules the steps still open. A fault marks one unfinished step as done before
    // the next round, so the rounds come to an end even if every one of them fails.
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
            // Forgetting the registers makes the next start write the outputs and set the divider
            // again instead of relying on values the module no longer holds.
            known_ = KnownState{};
            for (const std::size_t i : open)
                if (!state_[i].done)
                {
                    const double spent = state_[i].spentMs;
                    // Samples and failures from before the fault would mix with the new ones, so
                    // the state starts afresh. The time already spent is kept, as it belongs to
                    // the step's duration.
                    state_[i] = StepState(plan_.steps[i].id);
                    state_[i].spentMs = spent;
                    result(i).measurements.clear();
                }
            advanceProgress();
        }
    }
}

bool StepRunner::isAnalog(std::size_t i) const
{
    return stepKindEntry(plan_.steps[i].kind).traffic == StepTraffic::Measured;
}

std::vector<std::size_t> StepRunner::openOf(const std::vector<std::size_t>& steps) const
{
    std::vector<std::size_t> r;
    for (const std::size_t i : steps)
        if (!state_[i].done)
            r.push_back(i);
    return r;
}

// Both outputs in one write, only when the phase changes a level.
void StepRunner::setOutputs(const Phase& phase)
{
    bool change = false;
    // An output the phase gives no code for does not ask for a write; one whose present code is
    // unknown does.
    for (std::size_t o = 0; o < kAoutChannels; ++o)
        change = change || (phase.codes[o] && known_.aout[o] != phase.codes[o]);
    if (!change)
        return;
    std::array<std::uint16_t, kAoutChannels> codes{};
    // The write covers both outputs, so the one the phase leaves alone gets its known code again,
    // or the zero code if none is known.
    for (std::size_t o = 0; o < kAoutChannels; ++o)
        codes[o] = phase.codes[o] ? *phase.codes[o] : known_.aout[o].value_or(kAoutZeroCode);
    std::vector<std::size_t> served;
    for (const LevelTask& t : phase.levels)
        served.push_back(t.step);
    // In plan order, so that failedStep() blames the earliest step served.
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
    // Reached only when the write succeeded, as check() throws otherwise; known_ therefore does
    // not claim codes that were not written.
    for (std::size_t o = 0; o < kAoutChannels; ++o)
        known_.aout[o] = codes[o];
    // Settling is counted from the end of the write.
    known_.lastOutputWrite = Cas_GetTickCount();
}

void StepRunner::measure(const MeasurementStart& start)
{
    // The first phase's outputs are set before the start, so that they settle during it.
    setOutputs(start.phases.front());
    // A copy, since the schedule's start is constant and whether the divider is already set is
    // known only now. The captures below use the same setup.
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
        // The capture waits for both its interval and the settling. With due at tick 1000, outputs
        // written at 980 and 50 ms to settle, it moves to 1030.
        if (known_.lastOutputWrite)
            due = laterOf(due, *known_.lastOutputWrite + phase.settleMs);
        // c counts the captures within the phase, for the loopback levels; taken counts on through
        // all phases, for the plain inputs. An input with 3 samples and phases of 2 captures gets
        // two in the first phase and one in the second.
        for (unsigned c = 0; c < phase.captures; ++c, ++taken)
        {
            // The same conditions as in the loops after the capture: the time is charged to just
            // those steps that take a sample from it.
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
            exchange(served,
                     [&] { check(modul::captureAin(setup, volts, [this] { return goOn(); })); });
            // The interval runs from one request to the next, so the time the capture itself took
            // counts towards it.
            due = requested + plan_.minCaptureIntervalMs;

            for (const LevelTask& t : phase.levels)
                if (c < t.samples)
                {
                    // at() throws if the capture gave fewer values than the slot needs; execute()
                    // then ends the run as an internal error.
                    state_[t.step].samples.push_back(volts.at(t.slot));
                    // Judged with the level's last sample. The samples must be used up there, as
                    // the step's next level collects into the same vector.
                    if (c + 1 == t.samples)
                        stepKindOf(plan_.steps[t.step].body).judgeSamples(*this, t.step, t.level);
                }
            for (const InputTask& t : start.inputs)
                if (taken < t.samples)
                {
                    state_[t.step].samples.push_back(volts.at(t.slot));
                    if (taken + 1 == t.samples)
                        stepKindOf(plan_.steps[t.step].body).judgeSamples(*this, t.step, 0);
                }
        }
    }
}

void StepRunner::judgeVoltages(std::size_t step, const std::string& condition,
                               const std::string& input, const std::string& at,
                               const AnalogSetup& a, double expected)
{
    // Takes the samples collected for one set and records two measurements, their mean and their
    // sigma. Failures are gathered in the state and become the step's message in finish(), so one
    // bad value does not stop the rest from being measured.
    StepState& st = state_[step];
    StepResult& r = result(step);
    const modul::SampleStats stats = modul::sampleStats(st.samples);
    auto id = [&](const char* quantity)
    { return condition.empty() ? st.ids.id(quantity) : st.ids.id(condition, quantity); };

    Measurement mean = meanMeasurement(id("mean"), input + at, a, expected);
    // Narrowed before judging, so that the verdict rests on the same limits the record shows.
    narrowLimits(plan_, mean);
    std::string failure = judgeVoltage(mean, stats.mean, a.resolution24);
    if (!failure.empty())
        st.failures.push_back(std::move(failure));
    // Copied before the samples are cleared below. They are kept with the mean only, as the sigma
    // comes from the same values.
    if (keepRaw(a))
        mean.raw = st.samples;
    r.measurements.push_back(std::move(mean));

    Measurement noise = noiseMeasurement(id("sigma"), input + " šum (σ)" + at, a);
    narrowLimits(plan_, noise);
    failure = judgeVoltage(noise, stats.sigma, a.resolution24);
    if (!failure.empty())
        st.failures.push_back(std::move(failure));
    r.measurements.push_back(std::move(noise));
    // Leaves the vector empty for the step's next set; otherwise its mean would include the old
    // samples.
    st.samples.clear();
}

// ---- the background steps' operations, in the analog part's waits ----

void StepRunner::runBackground()
{
    const std::size_t step = background_[nextBackground_];
    // The kind is given only the step, not which of its operations is due, so it has to keep count
    // of that itself.
    stepKindOf(plan_.steps[step].body).operate(*this, step);
    ++nextBackground_;
}

} // namespace autotest
