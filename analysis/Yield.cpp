/*
 * Builds the yield report by sending SQL to a history::Source and shaping the returned rows into
 * plain records. A filter is checked, turned once into a Where, and its text and numbered
 * parameters go into each query over the runs. For the measurements, spreads() has to come first:
 * it creates the list with limits and bin layouts, which histograms() and charts() then fill in by
 * measurement id. The first query that fails ends the work, its text handed back as the error of
 * the result. passSpreads() and latestPassedPlan() use the same parts for passed runs only.
 */
#include "analysis/Yield.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

namespace analysis
{

namespace
{

using history::Row;
using history::Value;

// Ids per statement of the second pass: each brings four parameters, well inside what either
// engine takes in one statement.
constexpr std::size_t kIdsPerPass = 100;

// A run passed: PASS and not cancelled. Written once, used in every count.
constexpr const char* kPassed = "(r.verdict = 'PASS' AND r.cancelled = 0)";

// A measurement's value that the figures take (see the header).
constexpr const char* kCounted = "m.measurement_id <> '' AND m.value IS NOT NULL AND "
                                 "m.verdict IN ('PASS', 'FAIL')";

// Takes either numeric type, since an engine may return a count or a sum as an integer or as a
// floating value. A fraction is cut off; NULL and text become 0.
std::int64_t integer(const Value& v)
{
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return *n;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    return 0;
}

double real(const Value& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*n);
    return 0.0;
}

// Keeps NULL apart from 0, which real() does not: a limit that is not set must not turn into a
// limit of 0.
std::optional<double> optionalReal(const Value& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return real(v);
}

std::string text(const Value& v)
{
    if (const auto* t = std::get_if<std::string>(&v))
        return *t;
    return {};
}

// YYYY-MM-DD as a day, or none.
std::optional<std::chrono::sys_days> dayOf(const std::string& s)
{
    // The length is tested before any character is read, and the digits before std::stoi, which
    // would throw on other text.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
    const std::chrono::year_month_day ymd{
        std::chrono::year{std::stoi(s.substr(0, 4))},
        std::chrono::month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
        std::chrono::day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
    // The form alone lets through days that do not exist, such as 2026-02-30; ok() refuses them.
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days{ymd};
}

std::int64_t msOf(std::chrono::sys_days day)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count();
}

// The filter as conditions on the runs (alias r) with its parameters ?1, ?2, …; the same text
// may appear twice in one statement, as its parameters keep their numbers.
struct Where
{
    // A condition that is true for every run, so that each added one can start with AND and an
    // empty filter still leaves a valid WHERE.
    std::string sql = "1 = 1";
    std::vector<Value> parameters;

    // Each # in the condition becomes the number of this one value. With two parameters already
    // there, "(r.serial = # OR r.usb_serial = #)" becomes "(r.serial = ?3 OR r.usb_serial = ?3)".
    // The value goes in first, as the size of the list after it is its number.
    void add(const std::string& condition, Value value)
    {
        parameters.push_back(std::move(value));
        std::string c = condition;
        const std::string number = "?" + std::to_string(parameters.size());
        for (std::size_t at = c.find('#'); at != std::string::npos; at = c.find('#', at))
        {
            c.replace(at, 1, number);
            at += number.size();
        }
        sql += " AND " + c;
    }
};

// A day that does not parse adds no condition here, which would widen the result without a word;
// callers therefore run checkFilter() first. Each condition brings exactly one parameter, so an
// empty parameter list means an empty filter, and spreads() relies on that.
Where whereOf(const Filter& f)
{
    Where w;
    if (const auto since = dayOf(f.since))
        w.add("r.start_ms >= #", msOf(*since));
    // The last day is included by stopping before the next midnight: until 2026-03-31 takes starts
    // before 2026-04-01 00:00 UTC.
    if (const auto until = dayOf(f.until))
        w.add("r.start_ms < #", msOf(*until + std::chrono::days{1}));
    if (!f.station.empty())
        w.add("r.station = #", f.station);
    if (!f.plan.empty())
        w.add("r.plan_name = #", f.plan);
    if (!f.serial.empty())
        w.add("(r.serial = # OR r.usb_serial = #)", f.serial);
    if (!f.planHash.empty())
        w.add("r.plan_hash = #", f.planHash);
    return w;
}

// Runs one query; its rows into `rows`, or its failure into `error` (and false).
bool ask(history::Source& source, const std::string& sql, const std::vector<Value>& parameters,
         std::vector<Row>& rows, std::string& error)
{
    // On success the rows replace what the caller's vector held, so one vector can serve several
    // queries in turn; on failure they are left as they were.
    auto r = source.query(sql, parameters);
    if (!r.ok())
    {
        error = r.error;
        return false;
    }
    rows = std::move(*r.value);
    return true;
}

// Runs, units and both yields grouped by one expression over the runs (alias r).
bool groups(history::Source& source, const Where& w, const std::string& key,
            std::vector<GroupRow>& out, std::string& error)
{
    std::vector<Row> rows;
    // The key is an SQL expression repeated in SELECT, GROUP BY and ORDER BY, so it has to come
    // from the code and not from the user. The rows below are read by position: a column added in
    // the middle shifts the indexes after it.
    const std::string counts =
        "SELECT " + key + ", count(*), sum(CASE WHEN " + kPassed +
        " THEN 1 ELSE 0 END), sum(CASE WHEN r.verdict = 'FAIL' AND r.cancelled = 0 THEN 1 ELSE 0 "
        "END), sum(CASE WHEN r.verdict = 'ERROR' AND r.cancelled = 0 THEN 1 ELSE 0 END), "
        "count(DISTINCT r.serial), sum(CASE WHEN r.attempt = 1 THEN 1 ELSE 0 END), "
        "sum(CASE WHEN r.attempt = 1 AND " +
        kPassed + " THEN 1 ELSE 0 END) FROM runs r WHERE " + w.sql + " GROUP BY " + key +
        " ORDER BY " + key;
    if (!ask(source, counts, w.parameters, rows, error))
        return false;
    // Where each key stands in the output, so that the second query, which has no order of its
    // own, can fill in the last-pass yield.
    std::map<std::string, std::size_t> at;
    for (const Row& row : rows)
    {
        GroupRow g;
        g.key = text(row[0]);
        g.runs = integer(row[1]);
        g.pass = integer(row[2]);
        g.fail = integer(row[3]);
        g.error = integer(row[4]);
        // The remainder, so the four counts always add up to the runs. The three sums leave
        // cancelled runs out, whatever their verdict, and they end up here.
        g.other = g.runs - g.pass - g.fail - g.error;
        g.units = integer(row[5]);
        // Share takes passed before total, while the query returns the total (6) before the passed
        // (7).
        g.firstPass = {integer(row[7]), integer(row[6])};
        at[g.key] = out.size();
        out.push_back(std::move(g));
    }
    // The inner query finds the highest run id of each unit in each group, and the join fetches
    // that run's verdict. A unit that fails its first attempt in the morning and passes in the
    // afternoon counts as 0 of 1 for the first pass of the day and 1 of 1 for the last. The filter
    // is needed only inside, as the ids it leaves decide the rest.
    const std::string last = "SELECT l.g, count(*), sum(CASE WHEN " + std::string(kPassed) +
                             " THEN 1 ELSE 0 END) FROM (SELECT " + key +
                             " AS g, r.serial, max(r.id) AS last FROM runs r WHERE " + w.sql +
                             " GROUP BY " + key +
                             ", r.serial) l JOIN runs r ON r.id = l.last GROUP BY l.g";
    if (!ask(source, last, w.parameters, rows, error))
        return false;
    for (const Row& row : rows)
        if (const auto it = at.find(text(row[0])); it != at.end())
            out[it->second].lastPass = {integer(row[2]), integer(row[1])};
    return true;
}

// The query must return key, name and count in this order, already sorted and cut to length; the
// rows are taken over as they come.
bool pareto(history::Source& source, const std::string& sql, const Where& w,
            std::vector<ParetoEntry>& out, std::string& error)
{
    std::vector<Row> rows;
    if (!ask(source, sql, w.parameters, rows, error))
        return false;
    for (const Row& row : rows)
        out.push_back({text(row[0]), text(row[1]), integer(row[2])});
    return true;
}

// The count, spread, extremes and limits of every measurement id in one pass over its values:
// their sums are taken relative to the measurement's nominal value (once per nominal value where
// a plan changed it), so that the squares of a 10 V level keep its microvolts.
bool spreads(history::Source& source, const Where& w, const std::string& extra,
             std::vector<MeasurementFigures>& out, std::string& error)
{
    std::vector<Row> rows;
    // A measurement without an expected value is summed relative to 0, as its plain values.
    const std::string shift = "COALESCE(m.expected, 0.0)";
    const std::string deviation = "(m.value - " + shift + ")";
    // Every measurement has its run: without a condition on the runs, the values are read alone.
    const std::string from = " FROM measurements m" +
                             (w.parameters.empty() && extra.empty()
                                  ? std::string(" WHERE ")
                                  : " JOIN runs r ON r.id = m.run_id WHERE " + w.sql + " AND ") +
                             kCounted + extra;
    // The deviation carries its own brackets, which is why the first sum has none here. The three
    // columns are in the order of the ShiftedSums fields after the shift.
    const std::string sums =
        "count(*), sum" + deviation + ", sum(" + deviation + " * " + deviation + ")";
    // The smallest and the largest nominal value show whether there is more than one: when they
    // are equal, the sums of the row hold for one shift and can be used directly. The highest run
    // id tells later where to read the name and limits.
    if (!ask(source,
             "SELECT m.measurement_id, min(" + shift + "), max(" + shift + "), " + sums +
                 ", min(m.value), max(m.value), max(m.run_id), sum(CASE WHEN m.verdict = 'FAIL' "
                 "THEN 1 ELSE 0 END)" +
                 from + " GROUP BY m.measurement_id ORDER BY m.measurement_id",
             w.parameters, rows, error))
        return false;
    // Both lists run parallel to `out`: entry i of each belongs to measurement i, so nothing may
    // be sorted or removed from `out` before the final loop.
    std::vector<std::int64_t> lastRuns;
    std::vector<std::vector<ShiftedSums>> shifted;
    std::map<std::string, std::size_t> changed; // ids whose nominal value changed between runs
    for (const Row& row : rows)
    {
        MeasurementFigures f;
        f.id = text(row[0]);
        f.capability.min = real(row[6]);
        f.capability.max = real(row[7]);
        f.failed = integer(row[9]);
        lastRuns.push_back(integer(row[8]));
        // One group with the smallest nominal value as its shift. Where the nominal value changed,
        // this entry is wrong and is replaced by the second pass.
        shifted.push_back({{integer(row[3]), real(row[1]), real(row[4]), real(row[5])}});
        if (real(row[1]) != real(row[2]))
            changed.emplace(f.id, out.size());
        out.push_back(std::move(f));
    }
    // Sums taken from different nominal values do not add up: those measurements are summed
    // again, once per nominal value.
    for (auto it = changed.begin(); it != changed.end();)
    {
        // The filter's parameters stay in front because `from` refers to them by number; the ids
        // follow. With two filter parameters the first id is ?3.
        std::vector<Value> parameters = w.parameters;
        std::string list;
        for (std::size_t n = 0; it != changed.end() && n < kIdsPerPass; ++it, ++n)
        {
            parameters.emplace_back(it->first);
            list += (list.empty() ? "?" : ", ?") + std::to_string(parameters.size());
            // Drops the mixed sums of the first pass, which would otherwise be counted together
            // with the new ones.
            shifted[it->second].clear();
        }
        if (!ask(source,
                 "SELECT m.measurement_id, " + shift + ", " + sums + from +
                     " AND m.measurement_id IN (" + list + ") GROUP BY m.measurement_id, " + shift,
                 parameters, rows, error))
            return false;
        // One row per id and nominal value: an id judged against 5.0 and later against 3.3 gets
        // two groups here, which combined() joins into one mean and spread.
        for (const Row& row : rows)
            if (const auto found = changed.find(text(row[0])); found != changed.end())
                shifted[found->second].push_back(
                    {integer(row[2]), real(row[1]), real(row[3]), real(row[4])});
    }
    // The names, units and limits as the latest run that has each measurement judged them.
    std::set<std::int64_t> runs(lastRuns.begin(), lastRuns.end());
    std::map<std::pair<std::int64_t, std::string>, Row> described;
    for (auto it = runs.begin(); it != runs.end();)
    {
        std::vector<Value> ids;
        std::string list;
        for (; it != runs.end() && ids.size() < kIdsPerPass; ++it)
        {
            ids.emplace_back(*it);
            list += (list.empty() ? "?" : ", ?") + std::to_string(ids.size());
        }
        if (!ask(source,
                 "SELECT m.run_id, m.measurement_id, m.name, m.unit, m.limit_kind, m.low, m.high "
                 "FROM measurements m WHERE m.run_id IN (" +
                     list + ") AND m.measurement_id <> '' ORDER BY m.step_position, m.position",
                 ids, rows, error))
            return false;
        // try_emplace keeps the first row of a run and id, so for a measurement taken more than
        // once in a run the order of the query makes the earliest step and position decide.
        for (Row& row : rows)
            described.try_emplace({integer(row[0]), text(row[1])}, std::move(row));
    }
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        MeasurementFigures& f = out[i];
        if (const auto it = described.find({lastRuns[i], f.id}); it != described.end())
        {
            const Row& row = it->second;
            f.name = text(row[2]);
            f.unit = text(row[3]);
            f.limits = {text(row[4]), optionalReal(row[5]), optionalReal(row[6])};
        }
        // The limits have to be in place by now, since both the capability and the bin layout
        // depend on them. The extremes are passed in from the record that the result then
        // overwrites; they are read before the assignment.
        const Moments m = combined(shifted[i]);
        f.capability = capability(m.n, m.mean, m.sumSquaredDeviations, f.capability.min,
                                  f.capability.max, f.limits);
        // The span comes from all the values the filter takes, not only from the latest runs, so
        // each value counted later by histograms() lies within it.
        f.histogram.layout =
            binLayout(f.capability.min, f.capability.max, f.limits, kHistogramBins);
    }
    return true;
}

// The histograms over the latest kHistogramRuns runs: each bin edge as a count of the values
// below it, the same in every engine (where a CAST to an integer truncates in one and rounds in
// another). The runs come first and the few measurement ids are looked up for each of their
// values, so the work grows with the runs taken, not with the whole history. The span of those
// runs' ids, asked first and given as numbers, changes no count (every run taken lies in it) but
// shows the server's planner how few measurements the runs have: without it, it reads every
// measurement of the history.
bool histograms(history::Source& source, const Where& w, std::vector<MeasurementFigures>& out,
                std::string& error)
{
    // The newest runs by start, with the id to settle equal starts, so that each statement below
    // picks the same runs.
    const std::string latest = "SELECT r.id FROM runs r WHERE " + w.sql +
                               " ORDER BY r.start_ms DESC, r.id DESC LIMIT " +
                               std::to_string(kHistogramRuns);
    std::vector<Row> span;
    if (!ask(source, "SELECT min(l.id), max(l.id) FROM (" + latest + ") l", w.parameters, span,
             error))
        return false;
    // min and max over no runs still give one row, holding NULL.
    if (span.empty() || std::holds_alternative<std::monostate>(span[0][0]))
        return true; // no runs, no values
    const Value firstRun = span[0][0];
    const Value lastRun = span[0][1];
    // Works through the measurements in blocks of kIdsPerPass: 250 of them take three statements,
    // for 0 to 99, 100 to 199 and 200 to 249.
    for (std::size_t first = 0; first < out.size(); first += kIdsPerPass)
    {
        const std::size_t end = std::min(out.size(), first + kIdsPerPass);
        std::vector<Value> parameters = w.parameters;
        // The numbering is the filter's parameters, then the two run ids, then three for each
        // measurement. With one filter parameter the run ids are ?2 and ?3, and the first
        // measurement has ?4, ?5 and ?6.
        parameters.push_back(firstRun);
        parameters.push_back(lastRun);
        const std::string between = "m.run_id BETWEEN ?" + std::to_string(parameters.size() - 1) +
                                    " AND ?" + std::to_string(parameters.size());
        // A small table built in the statement itself, one row per measurement with its id, lower
        // end and bin width, so a single query can use different edges for each id. The casts give
        // the parameters a definite type, which a bare parameter in a SELECT list lacks.
        std::string table;
        for (std::size_t i = first; i < end; ++i)
        {
            const MeasurementFigures& f = out[i];
            const std::size_t base = parameters.size();
            parameters.emplace_back(f.id);
            parameters.emplace_back(f.histogram.layout.low);
            parameters.emplace_back(f.histogram.layout.width);
            const auto p = [&](std::size_t k) { return "?" + std::to_string(base + k); };
            table += table.empty() ? "SELECT " : " UNION ALL SELECT ";
            table += "CAST(" + p(1) + " AS TEXT) AS id, CAST(" + p(2) +
                     " AS DOUBLE PRECISION) AS lo, CAST(" + p(3) + " AS DOUBLE PRECISION) AS w";
        }
        // Only the inner edges are asked, 19 for 20 bins; the count of all values closes the last
        // bin. Each sum counts everything below its edge, so the sums rise, as binCounts()
        // expects.
        std::string edges;
        for (int k = 1; k < kHistogramBins; ++k)
            edges += ", sum(CASE WHEN m.value < p.lo + " + std::to_string(k) +
                     " * p.w THEN 1 ELSE 0 END)";
        std::vector<Row> rows;
        if (!ask(source,
                 "SELECT p.id, count(*)" + edges + " FROM (" + latest +
                     ") l JOIN measurements m ON m.run_id = l.id CROSS JOIN (" + table +
                     ") p WHERE " + between + " AND p.id = m.measurement_id AND " + kCounted +
                     " GROUP BY p.id",
                 parameters, rows, error))
            return false;
        // Points into `rows`, which lives for this block only and must not change while the map is
        // in use.
        std::map<std::string, const Row*> byId;
        for (const Row& row : rows)
            byId[text(row[0])] = &row;
        for (std::size_t i = first; i < end; ++i)
        {
            Histogram& h = out[i].histogram;
            const auto it = byId.find(out[i].id);
            // No value in the latest runs: the layout stays, n remains 0 and the counts stay
            // empty, so a reader of the histogram cannot assume kHistogramBins entries.
            if (it == byId.end())
                continue;
            const Row& row = *it->second;
            h.n = integer(row[1]);
            std::vector<std::int64_t> below;
            // Edge k is in column k + 1, after the id and the total.
            for (int k = 1; k < kHistogramBins; ++k)
                below.push_back(integer(row[static_cast<std::size_t>(k) + 1]));
            h.counts = binCounts(below, h.n);
        }
    }
    return true;
}

// The inner query takes the newest kChartPoints runs, the outer one puts them back with the oldest
// first, because the chart and its moving ranges need the values in time order. A measurement
// without values in those runs gets an empty chart without limits.
bool charts(history::Source& source, const Where& w, std::vector<MeasurementFigures>& out,
            std::string& error)
{
    std::vector<Row> rows;
    if (!ask(source,
             "SELECT m.measurement_id, m.value FROM (SELECT r.id, r.start_ms FROM runs r WHERE " +
                 w.sql + " ORDER BY r.start_ms DESC, r.id DESC LIMIT " +
                 std::to_string(kChartPoints) +
                 ") l JOIN measurements m ON m.run_id = l.id WHERE " + kCounted +
                 " ORDER BY l.start_ms, l.id, m.step_position, m.position",
             w.parameters, rows, error))
        return false;
    std::map<std::string, std::vector<double>> values;
    for (const Row& row : rows)
        values[text(row[0])].push_back(real(row[1]));
    for (MeasurementFigures& f : out)
    {
        auto& v = values[f.id];
        // A measurement taken twice in one run still keeps the latest kChartPoints.
        if (v.size() > static_cast<std::size_t>(kChartPoints))
            v.erase(v.begin(), v.end() - kChartPoints);
        f.chart.values = std::move(v);
        // Computed after the trimming, so the limits describe exactly the values shown.
        f.chart.limits = controlLimits(f.chart.values);
    }
    return true;
}

} // namespace

// An empty day is allowed and leaves that side open; a text that is not a day is reported before
// the order of the two is compared. The same day on both sides is valid and covers that one day.
vorn::Status checkFilter(const Filter& filter)
{
    vorn::Status s;
    const auto since = dayOf(filter.since);
    const auto until = dayOf(filter.until);
    if (!filter.since.empty() && !since)
        s.error = "--since: čekán den ve tvaru RRRR-MM-DD, ne \"" + filter.since + "\"";
    else if (!filter.until.empty() && !until)
        s.error = "--until: čekán den ve tvaru RRRR-MM-DD, ne \"" + filter.until + "\"";
    else if (since && until && *since > *until)
        s.error = "--since " + filter.since + " je po --until " + filter.until;
    return s;
}

vorn::Result<YieldReport> buildReport(history::Source& source, const Filter& filter,
                                      const std::string& generatedUtc)
{
    vorn::Result<YieldReport> result;
    if (const vorn::Status s = checkFilter(filter); !s.ok())
    {
        result.error = s.error;
        return result;
    }
    YieldReport r;
    r.source = source.describe();
    r.filter = filter;
    r.generatedUtc = generatedUtc;
    const Where w = whereOf(filter);
    // Refers to the error of the result itself, so after a failed query a plain return already
    // carries the reason.
    std::string& error = result.error;
    std::vector<Row> rows;
    if (!ask(source, "SELECT count(*), count(DISTINCT r.serial) FROM runs r WHERE " + w.sql,
             w.parameters, rows, error))
        return result;
    if (!rows.empty())
    {
        r.runs = integer(rows[0][0]);
        r.units = integer(rows[0][1]);
    }
    // A filter that matches no run is not a failure: the report comes back as a value with empty
    // lists, and the remaining queries are skipped.
    if (r.empty())
    {
        result.value.emplace(std::move(r));
        return result;
    }
    // The first ten characters of the start text are the UTC day. The three calls are chained, so
    // a failure in one stops the next.
    if (!groups(source, w, "substr(r.start_utc, 1, 10)", r.days, error) ||
        !groups(source, w, "r.station", r.stations, error) ||
        !groups(source, w, "r.operator", r.operators, error))
        return result;
    // Cancelled runs are left out, as their length says nothing about a full test; a day with
    // nothing but cancelled runs has no row here. Milliseconds become seconds when the rows are
    // read.
    if (!ask(source,
             "SELECT substr(r.start_utc, 1, 10), count(*), CAST(avg(r.duration_ms) AS DOUBLE "
             "PRECISION), min(r.duration_ms), max(r.duration_ms) FROM runs r WHERE " +
                 w.sql + " AND r.cancelled = 0 GROUP BY substr(r.start_utc, 1, 10) ORDER BY 1",
             w.parameters, rows, error))
        return result;
    for (const Row& row : rows)
        r.durations.push_back({text(row[0]), integer(row[1]), real(row[2]) / 1000.0,
                               real(row[3]) / 1000.0, real(row[4]) / 1000.0});
    const std::string top = " LIMIT " + std::to_string(kParetoEntries);
    // The empty text fills the name column that pareto() expects. Equal counts are ordered by the
    // message, which keeps the cut at the limit the same from one report to the next.
    if (!pareto(source,
                "SELECT s.message, '', count(*) FROM steps s JOIN runs r ON r.id = s.run_id "
                "WHERE " +
                    w.sql + " AND s.verdict = 'ERROR' GROUP BY s.message ORDER BY 3 DESC, 1" + top,
                w, r.errorTexts, error))
        return result;
    if (!spreads(source, w, "", r.measurements, error) ||
        !histograms(source, w, r.measurements, error) || !charts(source, w, r.measurements, error))
        return result;
    // The failing measurements from the same pass: most failures first, then by id.
    for (const MeasurementFigures& f : r.measurements)
        if (f.failed > 0)
            r.failingMeasurements.push_back({f.id, f.name, f.failed});
    // The measurements arrive sorted by id, and the stable sort keeps that order among equal
    // counts. The list is cut only afterwards, so the largest counts remain.
    std::stable_sort(r.failingMeasurements.begin(), r.failingMeasurements.end(),
                     [](const ParetoEntry& a, const ParetoEntry& b) { return a.count > b.count; });
    if (r.failingMeasurements.size() > static_cast<std::size_t>(kParetoEntries))
        r.failingMeasurements.resize(kParetoEntries);
    result.value.emplace(std::move(r));
    return result;
}

// The added condition names the runs and therefore makes spreads() join them even without a
// filter. Limits come from the latest passed run that has the measurement. Only the bin layout is
// set; the histogram counts and the chart stay empty.
vorn::Result<std::vector<MeasurementFigures>> passSpreads(history::Source& source,
                                                          const Filter& filter)
{
    vorn::Result<std::vector<MeasurementFigures>> result;
    if (const vorn::Status s = checkFilter(filter); !s.ok())
    {
        result.error = s.error;
        return result;
    }
    std::vector<MeasurementFigures> out;
    if (spreads(source, whereOf(filter), std::string(" AND ") + kPassed, out, result.error))
        result.value.emplace(std::move(out));
    return result;
}

// Latest means the highest run id, not the latest start. The join passes over runs whose plan is
// not in the plans table, so an older run can supply the plan. No match gives a value holding an
// empty optional, which a caller must tell apart from an error.
vorn::Result<std::optional<StoredPlan>> latestPassedPlan(history::Source& source,
                                                         const Filter& filter)
{
    vorn::Result<std::optional<StoredPlan>> result;
    if (const vorn::Status s = checkFilter(filter); !s.ok())
    {
        result.error = s.error;
        return result;
    }
    const Where w = whereOf(filter);
    std::vector<Row> rows;
    if (!ask(source,
             "SELECT p.hash, p.name, p.text FROM runs r JOIN plans p ON p.hash = r.plan_hash "
             "WHERE " +
                 w.sql + " AND " + kPassed + " ORDER BY r.id DESC LIMIT 1",
             w.parameters, rows, result.error))
        return result;
    std::optional<StoredPlan> plan;
    if (!rows.empty())
        plan = StoredPlan{text(rows[0][0]), text(rows[0][1]), text(rows[0][2])};
    result.value.emplace(std::move(plan));
    return result;
}

} // namespace analysis
