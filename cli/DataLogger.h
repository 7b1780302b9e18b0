// The analog-input data logger: one capture per period, each written to a CSV file the moment it
// is taken, so that a run that is killed loses at most the row being written.
#pragma once

#include "module/Analog.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cli
{

class OpenModule;

// Reading k is due `k × period` after the start. A reading that cannot start before the next one
// is due is missed: its slot passes without a row.
class Schedule
{
public:
    Schedule(double periodMs, std::optional<std::uint64_t> slots);
    // Milliseconds after the start at which slot k is due.
    std::uint64_t dueMs(std::uint64_t slot) const;
    // The slot whose period holds `elapsedMs`.
    std::uint64_t slotAt(std::uint64_t elapsedMs) const;
    // Whether slot k is still part of the run.
    bool contains(std::uint64_t slot) const { return !slots_ || slot < *slots_; }
    std::optional<std::uint64_t> slots() const { return slots_; }

private:
    double periodMs_;
    std::optional<std::uint64_t> slots_;
};

struct LoggerSettings
{
    double rateHz = 10.0;
    std::optional<double> durationS; // none: until stopped
};

struct LoggerSummary
{
    std::uint64_t taken = 0;
    std::uint64_t missed = 0; // slots that passed before their reading could be taken
    std::uint64_t elapsedMs = 0;
    bool stoppedByUser = false;
};

// Opens the CSV file for the logger: refuses an existing file unless `overwrite`. Failure(2)
// with the system's reason when it cannot be created.
std::FILE* openCsv(const std::string& path, bool overwrite);

// Runs the logger on a started measurement until the duration is over or `stop` is raised.
// Writes the header, then one row per reading, flushed as it is written. Failure(4) when an
// exchange fails (the rows before it are in the file), Failure(2) when the file cannot be
// written.
LoggerSummary runLogger(OpenModule& module, const modul::AinSetup& setup,
                        const LoggerSettings& settings, std::FILE* csv, const std::string& csvPath,
                        const std::atomic<bool>* stop);

} // namespace cli
