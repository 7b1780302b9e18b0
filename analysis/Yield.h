// The yield and capability report over a results history: the figures as plain records, asked
// from a history::Source with the sums and counts computed where the data lies, and the writers
// that turn them into one HTML page, JSON or CSV.
//
// Definitions. A run counts as passed when its verdict is PASS and it was not cancelled; every
// other run (FAIL, ERROR, SKIP, NOT_JUDGED, cancelled) is not passed.
// - First-pass yield (FPY) of a group: of the units whose first run (attempt 1 in the history)
//   lies in the group, the share whose first run passed.
// - Last-pass yield (LPY) of a group: of the distinct units tested in the group, the share whose
//   last run in the group passed.
// A day is the UTC day of the run's start. The measurement figures take every numeric value
// judged PASS or FAIL (a value of a step in ERROR is not a measurement of the module), and the
// limits of each measurement id from the latest run that has it.
#pragma once

#include "analysis/Statistics.h"
#include "history/Source.h"
#include "platform/Result.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace analysis
{

// Which runs a report covers; an empty text does not narrow.
struct Filter
{
    std::string since{}; // first UTC day, YYYY-MM-DD
    std::string until{}; // last UTC day, YYYY-MM-DD, included
    std::string station{};
    std::string plan{};     // the plan's name
    std::string serial{};   // the module's serial number or its USB serial number
    std::string planHash{}; // one version of a plan, by its hash
};

// A day's ("2026-12-17"), station's or operator's runs and yields.
struct GroupRow
{
    std::string key;
    std::int64_t runs = 0;
    std::int64_t pass = 0;
    std::int64_t fail = 0;
    std::int64_t error = 0;
    std::int64_t other = 0; // SKIP, NOT_JUDGED and cancelled runs
    std::int64_t units = 0; // distinct serial numbers
    Share firstPass;
    Share lastPass;
};

struct DurationRow
{
    std::string day;
    std::int64_t runs = 0; // finished (not cancelled) runs
    double meanS = 0.0;
    double minS = 0.0;
    double maxS = 0.0;
};

struct ParetoEntry
{
    std::string key;  // the measurement id, or the ERROR text
    std::string name; // the measurement's name (empty for texts)
    std::int64_t count = 0;
};

// The values of the latest kHistogramRuns runs in bins that span every value and the limits.
struct Histogram
{
    BinLayout layout;
    std::int64_t n = 0; // values in the bins
    std::vector<std::int64_t> counts;
};

struct ControlChart
{
    std::vector<double> values; // in time order, the latest kChartPoints at most
    ControlLimits limits;
};

struct MeasurementFigures
{
    std::string id;
    std::string name;
    std::string unit;
    Limits limits; // as judged in the latest run that has the measurement
    Capability capability;
    std::int64_t failed = 0; // values judged FAIL
    Histogram histogram;
    ControlChart chart;
};

struct YieldReport
{
    std::string source; // where the data came from
    Filter filter;
    std::string generatedUtc;
    std::int64_t runs = 0;
    std::int64_t units = 0;
    std::vector<GroupRow> days;
    std::vector<GroupRow> stations;
    std::vector<GroupRow> operators;
    std::vector<DurationRow> durations;
    std::vector<ParetoEntry> failingMeasurements;
    std::vector<ParetoEntry> errorTexts;
    std::vector<MeasurementFigures> measurements;
    bool empty() const { return runs == 0; }
};

inline constexpr int kHistogramBins = 20;
inline constexpr int kChartPoints = 200;
inline constexpr int kHistogramRuns = 5000;
inline constexpr int kParetoEntries = 15;

// A filter's texts checked (days as YYYY-MM-DD, since not after until); the fault in words.
vorn::Status checkFilter(const Filter& filter);

// Asks the source for every figure of the report. `generatedUtc` goes into the heading.
vorn::Result<YieldReport> buildReport(history::Source& source, const Filter& filter,
                                      const std::string& generatedUtc);

// The spread of each numeric measurement over the PASS runs only, with its current limits: what
// limits proposed from the history start from.
vorn::Result<std::vector<MeasurementFigures>> passSpreads(history::Source& source,
                                                          const Filter& filter);

// The plan of the latest passed run the filter takes, as the history keeps it; none when no run
// passed.
struct StoredPlan
{
    std::string hash;
    std::string name;
    std::string text;
};
vorn::Result<std::optional<StoredPlan>> latestPassedPlan(history::Source& source,
                                                         const Filter& filter);

// The writers. The page is self-contained (inline style and SVG, no scripts, nothing from the
// network) and in Czech; the JSON and CSV carry the same figures for a program or a spreadsheet.
void writeHtml(std::ostream& out, const YieldReport& report);
void writeJson(std::ostream& out, const YieldReport& report);
void writeCsv(std::ostream& out, const YieldReport& report);

} // namespace analysis
