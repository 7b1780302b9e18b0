// The automatic module test: runs a plan on the opened module, judges every measured value
// against its limits and fills the results record, one entry per step in plan order. The steps
// are carried out as a schedule (Schedule.h), so that the test takes about as few exchanges and
// as little waiting as the protocol allows. Synchronous and single-threaded; it stops between
// two exchanges when asked, and always leaves the module in its safe state.
#pragma once

#include "autotest/Plan.h"
#include "autotest/Result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace autotest
{

struct Progress
{
    std::size_t step = 0; // 1..count
    std::size_t count = 0;
    std::string_view title; // valid during the call
};

struct RunOptions
{
    std::string operatorName;
    std::string station;  // empty: the host name
    std::string fixture;  // the adapter's identifier, may be empty
    std::string lot;      // order or lot, may be empty
    int attempt = 1;      // this serial's attempt, counted from the history by the caller
    bool keepRaw = false; // keep every sample, whatever the plan says
    // Asked before every exchange and during every wait; true stops the run there.
    std::function<bool()> cancelRequested;
    // Called once for each step, in plan order, when every step before it is done: the first
    // step still open is the one shown (steps overlap on the wire).
    std::function<void(const Progress&)> progress;
    // For a caller that must let go of the link within about one reply wait (the window, whose
    // disconnect waits for the run): the safe state gives up at its first failed write, and
    // after a failed exchange it is not tried at all once a cancel is requested. Otherwise each
    // of its writes is tried whatever became of the others.
    bool briefSafeState = false;
};

// What the run cost: the exchanges it made and the time it slept (the start, settle and
// capture waits that no background exchange filled).
struct RunStats
{
    std::uint64_t exchanges = 0;
    std::uint64_t waitedMs = 0;
};

// The module must be open (Session); `module` is its identification as read at the open. The
// identification step judges that record, every other step talks to the module.
RunResult runTest(const Plan& plan, const ModuleIdentity& module, const RunOptions& options,
                  RunStats* stats = nullptr);

// Measurement stopped (216 <- 0), both outputs at 0 V (code 32768), DOUT 0. Every write is
// tried even if one fails, unless `stopAtFailure`; the result is the first failure's text, empty
// when all succeeded.
std::string makeSafe(bool stopAtFailure = false);

// The module's variant has the two analog outputs.
bool hasAnalogOutputs(const ModuleIdentity& module);

// Whether a value lies within its limits (inclusive; an absent limit does not bound). A value
// that is not a number lies within nothing.
bool withinLimits(double value, std::optional<double> low, std::optional<double> high);

// The tool's version (the project's version).
std::string toolVersion();

} // namespace autotest
