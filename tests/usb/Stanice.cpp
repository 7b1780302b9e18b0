// A module of the standard test adapter behind an emulated FT2232H, for a program started as a
// separate process (an installed one, say): the emulated bus stays up while the program runs,
// and the program's exit code is this one's.
//   usb_station [--module SERIAL] -- PROGRAM [ARGUMENT...]
// SERIAL picks the adapter's module (312345, a healthy VORN-7241, unless given); the other
// modules of the adapter stay off the bus. A program killed by a signal gives 128 + its number;
// one that cannot be started, 127. SIGINT, SIGTERM and SIGHUP are passed on to the program.
#include "usb/EmulovanyCip.h"
#include "usb/Preload.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kExitUsage = 2;
constexpr int kExitNotStarted = 127;
constexpr int kExitSignal = 128;

volatile std::sig_atomic_t program = 0;

void PredatSignal(int signal)
{
    if (program > 0)
        (void)kill(static_cast<pid_t>(program), signal);
}

int Pouziti(const char* jmeno)
{
    std::fprintf(stderr, "usage: %s [--module SERIAL] -- PROGRAM [ARGUMENT...]\n", jmeno);
    return kExitUsage;
}

// Waits for the program; its exit code, or 128 + the signal that ended it.
int Cekat(pid_t pid)
{
    int stav = 0;
    while (waitpid(pid, &stav, 0) < 0)
        if (errno != EINTR)
        {
            std::perror("usb_station: waiting for the program");
            return kExitNotStarted;
        }
    if (WIFSIGNALED(stav))
        return kExitSignal + WTERMSIG(stav);
    return WEXITSTATUS(stav);
}

int Spustit(char** prikaz, const std::string& serial)
{
    sim::Simulator simulator;
    simulator.loadAdapterSet();
    simulator.setRecording(false); // a long run keeps no records
    bool nalezen = false;
    for (int m = 0; m < simulator.moduleCount(); ++m)
    {
        if (simulator.settings(m).serial == serial)
            nalezen = true;
        else
            simulator.unplug(m);
    }
    if (!nalezen)
    {
        std::fprintf(stderr, "usb_station: the test adapter has no module %s\n", serial.c_str());
        return kExitUsage;
    }
    sim::makeCurrent(&simulator);
    simulator.resetLiveTime();
    int kod = kExitNotStarted;
    {
        // Blocked until the program's id is known, so that none is lost, and in every thread but
        // this one (umockdev's start blocked); the program starts with them open and their
        // default actions.
        sigset_t predavane;
        sigemptyset(&predavane);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&predavane, s);
        sigset_t puvodni;
        (void)sigprocmask(SIG_BLOCK, &predavane, &puvodni);
        struct sigaction predat = {};
        predat.sa_handler = &PredatSignal;
        sigemptyset(&predat.sa_mask);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            (void)sigaction(s, &predat, nullptr);

        // umockdev serves the chip's requests on a thread of its own while this one waits.
        const usbemu::EmulovanyCip cip(simulator);
        setenv("UMOCKDEV_DIR", cip.Koren().c_str(), 1);
        usbemu::NastavitPreload();

        posix_spawnattr_t atributy;
        posix_spawnattr_init(&atributy);
        posix_spawnattr_setsigmask(&atributy, &puvodni);
        posix_spawnattr_setsigdefault(&atributy, &predavane);
        posix_spawnattr_setflags(
            &atributy, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        pid_t pid = 0;
        const int chyba = posix_spawnp(&pid, prikaz[0], nullptr, &atributy, prikaz, environ);
        posix_spawnattr_destroy(&atributy);
        if (chyba == 0)
            program = pid;
        (void)sigprocmask(SIG_SETMASK, &puvodni, nullptr);
        if (chyba != 0)
            std::fprintf(stderr, "usb_station: %s: %s\n", prikaz[0], std::strerror(chyba));
        else
        {
            kod = Cekat(pid);
            program = 0;
        }
    }
    sim::makeCurrent(nullptr);
    return kod;
}

} // namespace

int main(int argc, char** argv)
{
    std::string serial = "312345";
    int i = 1;
    for (; i < argc; ++i)
    {
        const std::string_view a = argv[i];
        if (a == "--")
            break;
        if (a == "--module" && i + 1 < argc)
            serial = argv[++i];
        else
            return Pouziti(argv[0]);
    }
    if (i + 1 >= argc)
        return Pouziti(argv[0]);
    try
    {
        return Spustit(argv + i + 1, serial);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "usb_station: %s\n", e.what());
        return kExitNotStarted;
    }
}
