// Entry of the command-line program: Ctrl+C asks a running logger or test to end cleanly (a
// second one ends the program at once), and the terminal decides about progress output.
#include "cli/Cli.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void requestStop(int)
{
    stopRequested.store(true);
}

void installStopHandler()
{
    struct sigaction a = {};
    a.sa_handler = &requestStop;
    sigemptyset(&a.sa_mask);
    // The first signal asks for a clean end; the handler then goes, so a second one ends the
    // program the ordinary way.
    a.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &a, nullptr);
    sigaction(SIGTERM, &a, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    installStopHandler();
    cli::Environment environment = cli::programEnvironment();
    environment.stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    environment.stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    environment.stopRequested = &stopRequested;
    const int r = cli::runCli(argc, argv, std::cout, std::cerr, environment);
    std::cout.flush();
    return r;
}
