// Child processes of the command line (Linux): a program started with its output on pipes and
// an extra pipe for machine-readable progress, in a process group of its own so that a Ctrl+C
// at the terminal reaches only the parent, which passes it on once.
#pragma once

#include "platform/Result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace proces
{

// The descriptor number the child finds its progress pipe under.
inline constexpr int kProgressFd = 3;

// A running child: the read ends of its stdout, stderr and progress pipes (non-blocking,
// close-on-exec), each -1 once the parent has closed it.
struct Child
{
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int progress = -1;
};

// Starts `program` with `args` (argv[1..]); stdin is /dev/null. Writing to a pipe whose reader is
// gone gives EPIPE instead of ending the writer (SIGPIPE is ignored from the first start on,
// in the parent and thus in every child), so that a child outliving its parent still stores
// its results.
vorn::Result<Child> spawn(const std::string& program, const std::vector<std::string>& args);

// How a child ended, with the processor time it used.
struct Exit
{
    int code = -1;  // the exit code, -1 when a signal ended it
    int signal = 0; // the signal that ended it, 0 when it exited
    double userSeconds = 0.0;
    double systemSeconds = 0.0;
};

// Waits for the child to end and closes what of its pipes is still open.
Exit wait(Child& child);

// Asks the child to stop as Ctrl+C would (SIGINT); false when it is already gone.
bool interrupt(const Child& child);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string selfPath();

// Closes a descriptor and marks it closed.
void closeFd(int& fd);

} // namespace proces
