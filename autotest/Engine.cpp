#include "autotest/Engine.h"

#include "autotest/StepRunner.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Analog.h"
#include "module/Registers.h"
#include "platform/Cas.h"
#include "platform/Stanice.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

#include "vorn/Verze.h"

#include <algorithm>
#include <cmath>

namespace autotest
{

using modul::discardReceived;
using modul::exchangesMade;
using modul::kAoutZeroCode;
using modul::Outcome;
using modul::writeRegisters;

namespace
{

// After a failed exchange the module's late answer may still be on its way; the receive queue
// is cleared of it only after this time (longer than the USB chip's 16 ms latency timer).
constexpr std::uint32_t kQuietAfterFailureMs = 50;

std::string trimmed(const std::string& s)
{
    return std::string(text::paddingTrimmed(s));
}

} // namespace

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
