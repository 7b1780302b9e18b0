// Entry of the command-line program: Ctrl+C asks a running logger or test to end cleanly (a
// second one ends the program at once), and the terminal decides about progress output.
#include "cli/Cli.h"
#if defined(VORN_LIBFTDI)
#include "link/D2XX_Ftdi.h"
#endif

#include <csignal>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void requestStop(int)
{
    stopRequested.store(true);
}

#if defined(_WIN32)
// Windows runs the handler on a thread of its own, once per Ctrl+C; std::signal resets it to
// the default there as well, so a second Ctrl+C ends the program.
void installStopHandler()
{
    std::signal(SIGINT, &requestStop);
    std::signal(SIGTERM, &requestStop);
}

bool isTerminal(std::FILE* f)
{
    return _isatty(_fileno(f)) != 0;
}
#else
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

bool isTerminal(std::FILE* f)
{
    return isatty(fileno(f)) == 1;
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    installStopHandler();
    cli::Environment environment = cli::programEnvironment();
#if defined(VORN_LIBFTDI)
    // The modules through libftdi1 and libusb instead of the D2XX library.
    environment.loadLibrary = [] { return D2XX_NactiFtdi(); };
    environment.unloadLibrary = [] { D2XX_UvolnitFtdi(); };
    environment.loadFailure = "libusb could not be started; --sim runs on the built-in simulator";
    environment.libraryNote = [] { return D2XX_FtdiPosledniChyba(); };
#endif
    environment.stdoutIsTerminal = isTerminal(stdout);
    environment.stderrIsTerminal = isTerminal(stderr);
    environment.stopRequested = &stopRequested;
    const int r = cli::runCli(argc, argv, std::cout, std::cerr, environment);
    std::cout.flush();
    return r;
}
