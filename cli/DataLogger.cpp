#include "cli/DataLogger.h"

#include "cli/Failure.h"
#include "cli/Module.h"
#include "cli/Text.h"
#include "platform/Cas.h"
#include "platform/Csv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace cli
{

Schedule::Schedule(double periodMs, std::optional<std::uint64_t> slots)
    : periodMs_(periodMs), slots_(slots)
{
}

std::uint64_t Schedule::dueMs(std::uint64_t slot) const
{
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(slot) * periodMs_));
}

std::uint64_t Schedule::slotAt(std::uint64_t elapsedMs) const
{
    auto k = static_cast<std::uint64_t>(static_cast<double>(elapsedMs) / periodMs_);
    // Rounding of the division must not put a tick into the wrong period.
    while (k > 0 && dueMs(k) > elapsedMs)
        --k;
    while (dueMs(k + 1) <= elapsedMs)
        ++k;
    return k;
}

std::FILE* openCsv(const std::string& path, bool overwrite)
{
    // "x" (create only) makes the refusal atomic: no other program can slip a file in between.
    // "e" keeps the file out of programs this one might start (glibc; Windows has no such flag).
    // "b": the lines end in CR LF already, which text mode on Windows would make CR CR LF.
#if defined(_WIN32)
    const char* mode = overwrite ? "wb" : "wbx";
#else
    const char* mode = overwrite ? "wbe" : "wbxe";
#endif
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr)
    {
        if (errno == EEXIST)
            throw Failure(kExitUsage, "refusing to overwrite " + path + " (use --overwrite)");
        throw Failure(kExitUsage, "cannot create " + path + ": " + std::strerror(errno));
    }
    return f;
}

namespace
{

void writeOrFail(std::FILE* f, const std::string& line, const std::string& path)
{
    if (std::fputs(line.c_str(), f) == EOF || std::fflush(f) != 0)
        throw Failure(kExitUsage, "writing " + path + " failed: " + std::strerror(errno));
}

} // namespace

LoggerSummary runLogger(OpenModule& module, const modul::AinSetup& setup,
                        const LoggerSettings& settings, std::FILE* file, const std::string& csvPath,
                        const std::atomic<bool>* stop)
{
    const double periodMs = 1000.0 / settings.rateHz;
    std::optional<std::uint64_t> slots;
    if (settings.durationS)
        slots = static_cast<std::uint64_t>(std::ceil(*settings.durationS * settings.rateHz));
    const Schedule schedule(periodMs, slots);

    const int decimals = setup.resolution24 ? 6 : 4;
    std::vector<std::string> cells = {"time_utc", "elapsed_s"};
    for (const int ch : setup.channels)
        cells.push_back("AIN" + std::to_string(ch) + "_V");
    writeOrFail(file, csv::line(cells), csvPath);

    LoggerSummary summary;
    // Elapsed time is summed from unsigned tick differences, so a run may outlast the 32-bit
    // counter's wrap.
    std::uint32_t last = Cas_GetTickCount();
    std::uint64_t elapsed = 0;
    auto now = [&]()
    {
        const std::uint32_t t = Cas_GetTickCount();
        elapsed += static_cast<std::uint32_t>(t - last);
        last = t;
        return elapsed;
    };

    std::vector<double> volts;
    std::uint64_t slot = 0;
    while (schedule.contains(slot))
    {
        const std::uint64_t due = schedule.dueMs(slot);
        const std::uint64_t t = now();
        if (t < due && !waitUntil(last + static_cast<std::uint32_t>(due - t), stop))
        {
            summary.stoppedByUser = true;
            break;
        }
        if (stopRaised(stop))
        {
            summary.stoppedByUser = true;
            break;
        }
        const std::uint64_t current = schedule.slotAt(now());
        if (current > slot)
        {
            const std::uint64_t end = slots ? std::min(current, *slots) : current;
            summary.missed += end - slot;
            slot = current;
            if (!schedule.contains(slot))
                break;
        }
        const std::uint64_t takenAt = elapsed;
        const std::int64_t wall = Cas_GetSystemTime();
        if (!module.captureAin(setup, volts, stop))
        {
            summary.stoppedByUser = true;
            break;
        }

        cells = {Cas_Iso(wall, TCas_Iso::UtcMilisekundy),
                 fixed(static_cast<double>(takenAt) / 1000.0, 3)};
        for (const double v : volts)
            cells.push_back(fixed(v, decimals));
        writeOrFail(file, csv::line(cells), csvPath);
        ++summary.taken;
        ++slot;
    }
    summary.elapsedMs = now();
    return summary;
}

} // namespace cli
