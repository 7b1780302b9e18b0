// The command-line program `vorn7240`: its whole logic as one function that the program's entry
// and the tests call alike.
#pragma once

#include "cli/Failure.h"

#include <atomic>
#include <functional>
#include <ostream>

namespace sim
{
class Simulator;
}

namespace cli
{

// What the program takes from the world around it; tests replace each part.
struct Environment
{
    // Installs the real D2XX library; false when it cannot be loaded.
    std::function<bool()> loadLibrary;
    // Puts back the table of a library that failed or is no longer needed.
    std::function<void()> unloadLibrary;
    // Called on the built-in simulator after it has its demo set and before the command runs
    // (tests arm faults or change the modules here).
    std::function<void(sim::Simulator&)> prepareSimulator;
    // Whether stdout and stderr are terminals: progress is shown only on a terminal, and JSON
    // to a terminal is kept to ASCII.
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    // Raised by Ctrl+C; a logger or a test run ends cleanly at its next check.
    const std::atomic<bool>* stopRequested = nullptr;
};

// The environment of the real program: the D2XX library by its standard name.
Environment programEnvironment();

// Runs one command line; returns the exit code (kExit*). Writes results to `out` and messages
// to `err`; never throws.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const Environment& environment);

} // namespace cli
