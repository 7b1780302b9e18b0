// Child processes: what a child writes on each of its three pipes arrives whole, its exit code or
// the signal that ended it comes back, it runs in a process group of its own with Ctrl+C's default
// handling, and a program that cannot be started is said in words.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace
{

// Everything the child writes, read until every pipe has ended; waits on the pipes, not on time.
struct Output
{
    std::string out, err, progress;
};

Output readAll(proces::Child& c)
{
    Output o;
    for (;;)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<int*, std::string*>> owners;
        for (auto [fd, text] : {std::pair{&c.out, &o.out}, std::pair{&c.err, &o.err},
                                std::pair{&c.progress, &o.progress}})
            if (*fd >= 0)
            {
                fds.push_back({*fd, POLLIN, 0});
                owners.emplace_back(fd, text);
            }
        if (fds.empty())
            return o;
        if (poll(fds.data(), fds.size(), -1) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            char b[256];
            const ssize_t n = read(fds[i].fd, b, sizeof b);
            if (n > 0)
                owners[i].second->append(b, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                proces::closeFd(*owners[i].first);
        }
    }
}

vorn::Result<proces::Child> shell(const std::string& script)
{
    return proces::spawn("/bin/sh", {"-c", script});
}

TEST(Process, PipesAndExitCodeComeBack)
{
    auto c = shell("echo out; echo err >&2; echo step >&" + std::to_string(proces::kProgressFd) +
                   "; read line; echo \"stdin:$line\"; exit 3");
    ASSERT_TRUE(c.ok()) << c.error;
    const Output o = readAll(*c.value);
    EXPECT_EQ(o.out, "out\nstdin:\n"); // stdin is empty (/dev/null)
    EXPECT_EQ(o.err, "err\n");
    EXPECT_EQ(o.progress, "step\n");
    const proces::Exit e = proces::wait(*c.value);
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.signal, 0);
    EXPECT_GE(e.userSeconds + e.systemSeconds, 0.0);
}

TEST(Process, OwnGroupAndCtrlCEndsIt)
{
    // The child tells its process group, then sleeps until a signal ends it.
    auto c = shell("cut -d ' ' -f 5 /proc/$$/stat; echo ready >&3; exec sleep 60");
    ASSERT_TRUE(c.ok()) << c.error;
    proces::Child& child = *c.value;
    std::string progress;
    while (progress.find('\n') == std::string::npos)
    {
        pollfd p{child.progress, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, -1), 0);
        char b[64];
        const ssize_t n = read(child.progress, b, sizeof b);
        ASSERT_GT(n, 0);
        progress.append(b, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(proces::interrupt(child));
    const Output o = readAll(child);
    EXPECT_EQ(o.out, std::to_string(child.pid) + "\n"); // its own group, led by itself
    const proces::Exit e = proces::wait(child);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.signal, SIGINT);
    EXPECT_FALSE(proces::interrupt(child)); // gone
}

TEST(Process, ProgramThatCannotStartIsSaid)
{
    const auto c = proces::spawn("/nonexistent/vorn7240", {});
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error.find("/nonexistent/vorn7240"), std::string::npos) << c.error;
}

TEST(Process, SelfPathIsThisProgram)
{
    const std::string self = proces::selfPath();
    EXPECT_NE(self.find("platform_test"), std::string::npos) << self;
}

} // namespace
