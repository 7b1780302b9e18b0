/*
 * Starts a child program with its output, error and progress streams on pipes, then collects its
 * exit and CPU times. spawn returns a Child that holds the read ends and the process id. Whatever
 * the child wrote has to be read before wait, which closes the pipes and reaps the process;
 * interrupt works only between the two.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>

extern char** environ;

namespace proces
{

namespace
{

struct Pipe
{
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        closeFd(read);
        closeFd(write);
    }
};

bool openPipe(Pipe& p)
{
    std::array<int, 2> fds{};
    // Close-on-exec keeps these descriptors out of the child; the dup2 actions in spawn make
    // copies without the flag, and those are what it gets.
    if (pipe2(fds.data(), O_CLOEXEC) != 0)
        return false;
    p.read = fds[0];
    p.write = fds[1];
    return fcntl(p.read, F_SETFL, O_NONBLOCK) == 0;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

vorn::Result<Child> spawn(const std::string& program, const std::vector<std::string>& args)
{
    std::signal(SIGPIPE, SIG_IGN);
    Pipe out;
    Pipe err;
    Pipe progress;
    if (!openPipe(out) || !openPipe(err) || !openPipe(progress))
        return {std::nullopt, std::string("no pipe for a child: ") + std::strerror(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progress.write, kProgressFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child leader of a new process group, so a Ctrl+C at the terminal does not
    // reach it; interrupt does that.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The parent's own Ctrl+C handler does not pass to the child: it starts with the defaults
    // and installs its own.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (r != 0)
        return {std::nullopt, "cannot start " + program + ": " + std::strerror(r)};

    Child c;
    c.pid = pid;
    // The read ends move to the Child. The pipes' destructors close the parent's write ends,
    // without which a reader would never see the end of the child's output.
    std::swap(c.out, out.read);
    std::swap(c.err, err.read);
    std::swap(c.progress, progress.read);
    return {c, {}};
}

Exit wait(Child& child)
{
    // Closed before waiting: a child blocked on a full pipe could otherwise never exit.
    closeFd(child.out);
    closeFd(child.err);
    closeFd(child.progress);
    Exit e;
    if (child.pid <= 0)
        return e;
    int status = 0;
    rusage usage{};
    pid_t r = -1;
    do
        r = wait4(child.pid, &status, 0, &usage);
    while (r < 0 && errno == EINTR);
    // The id is free for reuse once the child is reaped; -1 keeps a later interrupt from hitting
    // another process and makes a second wait return at once.
    child.pid = -1;
    if (r < 0)
        return e;
    if (WIFEXITED(status))
        e.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    e.userSeconds = seconds(usage.ru_utime);
    e.systemSeconds = seconds(usage.ru_stime);
    return e;
}

bool interrupt(const Child& child)
{
    // kill takes 0 and negative ids for groups of processes, hence the test.
    return child.pid > 0 && ::kill(child.pid, SIGINT) == 0;
}

std::string selfPath()
{
    std::array<char, PATH_MAX> b{};
    // readlink adds no terminator, so the length comes from its result.
    const ssize_t n = ::readlink("/proc/self/exe", b.data(), b.size() - 1);
    return n > 0 ? std::string(b.data(), static_cast<std::size_t>(n)) : std::string();
}

} // namespace proces
