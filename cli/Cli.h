// The command-line program `vorn7240`: its whole logic as one function that the program's entry
// and the tests call alike.
#pragma once

#include "cli/Failure.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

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
    // What the message says when loadLibrary fails; empty: the D2XX library's text.
    std::string loadFailure;
    // Why the library found no module or could not open one (no permission, device busy or
    // gone), when it knows; shown after such a failure. None: nothing to add.
    std::function<std::string()> libraryNote;
    // The simulator that --sim installs; none: a fresh one with the demo set. Tests pass their
    // own, to arm faults before and to look at the modules after a command.
    sim::Simulator* simulator = nullptr;
    // Whether stdout and stderr are terminals: progress is shown only on a terminal, and JSON
    // to a terminal is kept to ASCII.
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    // Raised by Ctrl+C; a logger or a test run ends cleanly at its next check.
    const std::atomic<bool>* stopRequested = nullptr;
    // The program a parallel test starts once per module; empty: this program's own file.
    std::string program;
    // Reads an environment variable (nullptr when unset), for the user's config folder; none:
    // no config file is read, so a test never picks up the user's own.
    std::function<const char*(const char*)> variable;
};

// The environment of the real program: the D2XX library by its standard name.
Environment programEnvironment();

// Runs one command line; returns the exit code (kExit*). Writes results to `out` and messages
// to `err`; never throws.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const Environment& environment);

} // namespace cli
