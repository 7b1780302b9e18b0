// One run of a plan on the opened module (runTest makes one): it carries out the schedule and
// keeps the record per step. Each step is handed to its kind's entry (StepKinds.h) as the
// schedule reaches it; what a kind's runner may use of the run is public here, the rest is the
// schedule's own. Synchronous and single-threaded.
#pragma once

#include "autotest/Engine.h"
#include "autotest/Measurements.h"
#include "autotest/Plan.h"
#include "autotest/Result.h"
#include "autotest/Schedule.h"
#include "module/Analog.h"
#include "module/Registers.h"
#include "platform/Cas.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace autotest
{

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

// The progress of one step through the schedule.
struct StepState
{
    explicit StepState(const std::string& id) : ids(id) {}
    bool done = false;
    StepIds ids;
    std::vector<std::string> failures;
    std::size_t next = 0;        // loopback levels or digital patterns judged so far
    std::vector<double> samples; // of the input or the level being measured
    double spentMs = 0.0;
};

class StepRunner
{
public:
    StepRunner(const Plan& plan, const ModuleIdentity& module, const RunOptions& options,
               RunStats& stats, RunResult& run);

    // Every step judged, measured or left with its reason; the safe state is the caller's.
    void execute();

    // What the safe state still has to write after a clean run: the measurement is stopped,
    // the outputs and DOUT are written unless this run left them at 0 already.
    std::string makeSafeAfterCleanRun();

    // ---- for the kinds' runners ----

    const Plan& plan() const { return plan_; }
    const ModuleIdentity& module() const { return module_; }
    StepState& state(std::size_t step) { return state_[step]; }
    StepResult& result(std::size_t step) { return run_.steps[step]; }
    KnownState& known() { return known_; }

    // The step judged from its failures (none: PASS, or INFO when nothing was judged) and done.
    void finish(std::size_t step);

    // Stops the run here when the cancel is requested.
    void checkCancel() const;
    // Stops the run with the link's text when the exchange failed.
    static void check(const modul::Outcome& r);

    // Exchanges for the steps `served`; their time is shared among them, and a failure is the
    // first open one's. `run` asks for the cancel before each of its exchanges.
    template <typename Exchanges> void exchange(std::vector<std::size_t> served, Exchanges run)
    {
        serving_ = std::move(served);
        const std::uint32_t t0 = Cas_GetTickCount();
        run();
        charge(serving_, t0);
    }

    // A plain wait (a digital settle time) that looks at the cancel request.
    void wait(std::uint32_t ms);

    // The mean and the noise of the step's samples, judged; the samples go with the mean when
    // kept. `condition` is the id's (empty: none), `input` and `at` make the name.
    void judgeVoltages(std::size_t step, const std::string& condition, const std::string& input,
                       const std::string& at, const AnalogSetup& a, double expected);

private:
    void enlistAll();
    bool keepRaw(const AnalogSetup& a) const;
    void advanceProgress();
    std::size_t firstUnfinished() const;
    std::size_t failedStep() const;
    void endInError(const std::string& text, const std::string& why);
    void markError(std::size_t i, const std::string& text);
    void notRun(const std::string& why);
    std::optional<Measurement> interrupted(std::size_t i);

    bool goOn() const;
    static void check(const modul::AinResult& r);
    void charge(const std::vector<std::size_t>& served, std::uint32_t t0);
    void sleep(std::uint32_t ms);
    void waitUntil(std::uint32_t due, const std::vector<std::size_t>& served);

    void measureAnalogSteps();
    bool isAnalog(std::size_t i) const;
    std::vector<std::size_t> openOf(const std::vector<std::size_t>& steps) const;
    void setOutputs(const Phase& phase);
    void measure(const MeasurementStart& start);
    void runBackground();

    const Plan& plan_;
    const ModuleIdentity& module_;
    const RunOptions& options_;
    RunStats& stats_;
    RunResult& run_;
    std::vector<StepState> state_; // per plan step
    std::vector<std::size_t> enlisted_;
    std::vector<std::size_t> background_; // a step per operation, in the order they are made
    std::size_t nextBackground_ = 0;
    std::vector<std::size_t> serving_; // the steps the current exchange or wait serves
    KnownState known_;
    std::size_t announced_ = 0;
    bool stopped_ = false; // ended early: no further progress is announced
};

} // namespace autotest
