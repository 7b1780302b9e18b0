#include "reportbench/ServerCpu.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace reportbench
{

namespace
{

struct Stat
{
    int parent = 0;
    long long ticks = 0;      // utime + stime
    long long childTicks = 0; // cutime + cstime: children that ended and were waited for
};

// /proc/PID/stat: the command's name in parentheses may hold blanks, so the fields are counted
// from the last closing parenthesis (the state is field 3, the parent 4, utime 14 … cstime 17).
bool readStat(const std::string& pid, Stat& out)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long long skipped = 0;
    long long utime = 0;
    long long stime = 0;
    long long cutime = 0;
    long long cstime = 0;
    fields >> state >> out.parent;
    for (int field = 5; field <= 13; ++field)
        fields >> skipped;
    fields >> utime >> stime >> cutime >> cstime;
    if (!fields)
        return false;
    out.ticks = utime + stime;
    out.childTicks = cutime + cstime;
    return true;
}

} // namespace

int parentOf(int pid)
{
    Stat s;
    return readStat(std::to_string(pid), s) ? s.parent : 0;
}

double serverCpuSeconds(int postmasterPid)
{
    long long ticks = 0;
    Stat s;
    if (readStat(std::to_string(postmasterPid), s))
        ticks += s.ticks + s.childTicks;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec))
    {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos && readStat(name, s) &&
            s.parent == postmasterPid)
            ticks += s.ticks;
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace reportbench
