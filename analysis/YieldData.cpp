// The report's figures for programs (JSON) and spreadsheets (CSV, one figure per line).
#include "analysis/Yield.h"
#include "platform/Csv.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <array>

namespace analysis
{

namespace
{

using Json = nlohmann::ordered_json;

// A missing figure becomes an explicit null, so its key stays in the object and a reader can tell
// "no value" from zero.
Json optional(const std::optional<double>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

// The counts go out beside the quotient, which stays a fraction here while the page multiplies it
// by 100. When value() yields nothing, "share" is null and the two counts still stand.
Json shareJson(const Share& s)
{
    return Json{{"passed", s.passed}, {"total", s.total}, {"share", optional(s.value())}};
}

Json groupsJson(const std::vector<GroupRow>& rows)
{
    // Starting from an explicit array makes an empty list print as []; a default-constructed Json
    // would print as null. The other lists in the document start the same way.
    Json list = Json::array();
    for (const GroupRow& g : rows)
        list.push_back(Json{{"key", g.key},
                            {"runs", g.runs},
                            {"pass", g.pass},
                            {"fail", g.fail},
                            {"error", g.error},
                            {"other", g.other},
                            {"units", g.units},
                            {"first_pass_yield", shareJson(g.firstPass)},
                            {"last_pass_yield", shareJson(g.lastPass)}});
    return list;
}

Json paretoJson(const std::vector<ParetoEntry>& rows)
{
    Json list = Json::array();
    for (const ParetoEntry& e : rows)
        list.push_back(Json{{"key", e.key}, {"name", e.name}, {"count", e.count}});
    return list;
}

// Section, key and figure pass through csv::field, but value goes in as it stands. Callers
// therefore hand over only results of std::to_string() or number(); free text as a value would
// need csv::field first.
void csvLine(std::ostream& out, std::string_view section, std::string_view key,
             std::string_view figure, const std::string& value)
{
    const std::array<std::string, 4> cells{csv::field(section), csv::field(key), csv::field(figure),
                                           value};
    out << csv::line(cells);
}

std::string number(double v)
{
    return text::numberText(v);
}

// No value gives an empty cell, the counterpart of null in the JSON, and the line itself is still
// written.
std::string number(const std::optional<double>& v)
{
    return v ? text::numberText(*v) : std::string();
}

// Each group takes eight lines that share section and key. A spreadsheet must filter by section as
// well, since a station and an operator could bear the same key.
void groupsCsv(std::ostream& out, std::string_view section, const std::vector<GroupRow>& rows)
{
    for (const GroupRow& g : rows)
    {
        csvLine(out, section, g.key, "runs", std::to_string(g.runs));
        csvLine(out, section, g.key, "pass", std::to_string(g.pass));
        csvLine(out, section, g.key, "fail", std::to_string(g.fail));
        csvLine(out, section, g.key, "error", std::to_string(g.error));
        csvLine(out, section, g.key, "other", std::to_string(g.other));
        csvLine(out, section, g.key, "units", std::to_string(g.units));
        csvLine(out, section, g.key, "fpy", number(g.firstPass.value()));
        csvLine(out, section, g.key, "lpy", number(g.lastPass.value()));
    }
}

} // namespace

void writeJson(std::ostream& out, const YieldReport& r)
{
    Json measurements = Json::array();
    for (const MeasurementFigures& f : r.measurements)
    {
        const Capability& c = f.capability;
        // The limits written are the ones judgedLimits() returns, as in the CSV and on the page,
        // so the three outputs agree; limit_kind comes straight from the measurement.
        const Limits judged = judgedLimits(f.limits);
        // Bin i of the histogram starts at low + i * width: with low 2 and width 0.5, counts[3]
        // covers 3.5 to 4. The histogram has its own n, which can differ from the n beside mean
        // and cpk.
        measurements.push_back(
            Json{{"id", f.id},
                 {"name", f.name},
                 {"unit", f.unit},
                 {"limit_kind", f.limits.kind},
                 {"low", optional(judged.low)},
                 {"high", optional(judged.high)},
                 {"n", c.n},
                 {"mean", c.mean},
                 {"sigma", optional(c.sigma)},
                 {"min", c.min},
                 {"max", c.max},
                 {"cpk", optional(c.cpk)},
                 {"cpk_below_target", c.belowTarget()},
                 {"note", c.note},
                 {"histogram", Json{{"low", f.histogram.layout.low},
                                    {"width", f.histogram.layout.width},
                                    {"n", f.histogram.n},
                                    {"counts", f.histogram.counts}}},
                 {"control_chart", Json{{"values", f.chart.values},
                                        {"centre", f.chart.limits.centre},
                                        {"lower", optional(f.chart.limits.lower)},
                                        {"upper", optional(f.chart.limits.upper)}}}});
    }
    Json durations = Json::array();
    for (const DurationRow& d : r.durations)
        durations.push_back(Json{{"day", d.day},
                                 {"runs", d.runs},
                                 {"mean_s", d.meanS},
                                 {"min_s", d.minS},
                                 {"max_s", d.maxS}});
    // The document keeps its keys even when r.empty() is true, unlike the page, which then drops
    // its tables; "empty" lets a program test for that case directly.
    const Json doc{{"source", r.source},
                   {"filter", Json{{"since", r.filter.since},
                                   {"until", r.filter.until},
                                   {"station", r.filter.station},
                                   {"plan", r.filter.plan},
                                   {"serial", r.filter.serial}}},
                   {"generated_utc", r.generatedUtc},
                   {"runs", r.runs},
                   {"units", r.units},
                   {"empty", r.empty()},
                   {"days", groupsJson(r.days)},
                   {"stations", groupsJson(r.stations)},
                   {"operators", groupsJson(r.operators)},
                   {"durations", durations},
                   {"failing_measurements", paretoJson(r.failingMeasurements)},
                   {"error_texts", paretoJson(r.errorTexts)},
                   {"measurements", measurements}};
    out << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

void writeCsv(std::ostream& out, const YieldReport& r)
{
    const std::array<std::string, 4> head{"section", "key", "figure", "value"};
    out << csv::line(head);
    csvLine(out, "total", "", "runs", std::to_string(r.runs));
    csvLine(out, "total", "", "units", std::to_string(r.units));
    groupsCsv(out, "day", r.days);
    groupsCsv(out, "station", r.stations);
    groupsCsv(out, "operator", r.operators);
    for (const DurationRow& d : r.durations)
    {
        csvLine(out, "duration", d.day, "runs", std::to_string(d.runs));
        csvLine(out, "duration", d.day, "mean_s", number(d.meanS));
        csvLine(out, "duration", d.day, "min_s", number(d.minS));
        csvLine(out, "duration", d.day, "max_s", number(d.maxS));
    }
    for (const ParetoEntry& e : r.failingMeasurements)
        csvLine(out, "failing_measurement", e.key, "count", std::to_string(e.count));
    // The error text itself is the key, so commas, quotes or line breaks in it depend on
    // csv::field.
    for (const ParetoEntry& e : r.errorTexts)
        csvLine(out, "error_text", e.key, "count", std::to_string(e.count));
    for (const MeasurementFigures& f : r.measurements)
    {
        const Capability& c = f.capability;
        const Limits judged = judgedLimits(f.limits);
        csvLine(out, "measurement", f.id, "n", std::to_string(c.n));
        csvLine(out, "measurement", f.id, "mean", number(c.mean));
        // Sigma, both limits and cpk may be missing and then leave an empty cell; n, mean, min and
        // max are plain numbers.
        csvLine(out, "measurement", f.id, "sigma", number(c.sigma));
        csvLine(out, "measurement", f.id, "min", number(c.min));
        csvLine(out, "measurement", f.id, "max", number(c.max));
        csvLine(out, "measurement", f.id, "low", number(judged.low));
        csvLine(out, "measurement", f.id, "high", number(judged.high));
        csvLine(out, "measurement", f.id, "cpk", number(c.cpk));
    }
}

} // namespace analysis
