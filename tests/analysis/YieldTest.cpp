// The report's figures asked of a real history file, and its page for hostile texts and an empty
// range.
#include "HistoryFixture.h"

#include "analysis/Yield.h"
#include "history/SqliteSource.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace
{

using analysistest::HistoryFixture;

// Only a non-fatal EXPECT can be used here, because gtest's ASSERT macros need a function that
// returns void. A failed open therefore records the error and gives a null pointer, so a caller
// must ASSERT the source before using it.
std::unique_ptr<history::Source> sourceOf(const std::filesystem::path& db)
{
    auto s = history::openSqliteSource(db);
    EXPECT_TRUE(s.ok()) << s.error;
    return s.ok() ? std::move(*s.value) : nullptr;
}

// The timestamp is a constant, so no figure depends on the clock. A failed build is recorded as a
// test failure and replaced by a default report, which lets the caller's own expectations run on
// without touching a missing value.
analysis::YieldReport reportOf(history::Source& source, const analysis::Filter& filter = {})
{
    auto r = analysis::buildReport(source, filter, "2026-12-18T00:00:00Z");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? std::move(*r.value) : analysis::YieldReport{};
}

// The pointer leads into the report's own vector, so it is good only while that report lives
// unchanged. An id that is not there gives null, which callers check first.
const analysis::MeasurementFigures* measurement(const analysis::YieldReport& r,
                                                const std::string& id)
{
    for (const auto& m : r.measurements)
        if (m.id == id)
            return &m;
    return nullptr;
}

TEST_F(HistoryFixture, YieldsPerDayStationAndOperator)
{
    auto source = sourceOf(db);
    ASSERT_TRUE(source);
    const analysis::YieldReport r = reportOf(*source);
    EXPECT_EQ(r.runs, 7);
    EXPECT_EQ(r.units, 4);
    // One expected row of a table in the report. The rows pointer refers to a vector inside r, and
    // each Share is written as passed, then total.
    struct Expected
    {
        const std::vector<analysis::GroupRow>* rows;
        std::string key;
        std::int64_t runs, pass, fail, error, units;
        analysis::Share fpy, lpy;
    };
    // Runs and results add up to the same sums in every grouping (4 + 3, 6 + 1 and 4 + 3 runs make
    // 7), but units do not: one tested on both days counts in each. The first-pass totals add up
    // to the 4 units, as a unit has a single first run: 3 + 1 by day, 4 + 0 by station, 3 + 1 by
    // operator. The last-pass total equals the units of its own row.
    const Expected expected[] = {
        {&r.days, "2026-12-15", 4, 2, 1, 1, 3, {1, 3}, {2, 3}},
        {&r.days, "2026-12-16", 3, 2, 1, 0, 3, {0, 1}, {2, 3}},
        // st-1 has all but A's third run: A's last there is its PASS at attempt 2.
        {&r.stations, "st-1", 6, 3, 2, 1, 4, {1, 4}, {3, 4}},
        {&r.stations, "st-2", 1, 1, 0, 0, 1, {0, 0}, {1, 1}},
        {&r.operators, "Jana", 4, 2, 2, 0, 4, {1, 3}, {2, 4}},
        {&r.operators, "Petr", 3, 2, 0, 1, 2, {0, 1}, {1, 2}},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.key);
        const analysis::GroupRow* g = nullptr;
        for (const auto& row : *e.rows)
            if (row.key == e.key)
                g = &row;
        // Fatal, since the checks below dereference the row; a missing key ends the whole test and
        // the trace names it.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->runs, e.runs);
        EXPECT_EQ(g->pass, e.pass);
        EXPECT_EQ(g->fail, e.fail);
        EXPECT_EQ(g->error, e.error);
        EXPECT_EQ(g->other, 0);
        EXPECT_EQ(g->units, e.units);
        EXPECT_EQ(g->firstPass.passed, e.fpy.passed);
        EXPECT_EQ(g->firstPass.total, e.fpy.total);
        EXPECT_EQ(g->lastPass.passed, e.lpy.passed);
        EXPECT_EQ(g->lastPass.total, e.lpy.total);
    }
    // A share of 0 out of 0 has no value, which is different from 0 %.
    EXPECT_FALSE(r.stations.back().firstPass.value()) << "no first run at st-2: no FPY";
    ASSERT_EQ(r.durations.size(), 2U);
    EXPECT_DOUBLE_EQ(r.durations[0].meanS, 5.5); // 4, 5, 6 and 7 s
    EXPECT_DOUBLE_EQ(r.durations[1].maxS, 10.0);
}

TEST_F(HistoryFixture, CapabilityHistogramAndChartOfEachMeasurement)
{
    auto source = sourceOf(db);
    ASSERT_TRUE(source);
    const analysis::YieldReport r = reportOf(*source);
    ASSERT_EQ(r.measurements.size(), 2U);
    const auto* ain = measurement(r, "ain.mean");
    ASSERT_NE(ain, nullptr);
    EXPECT_EQ(ain->name, "AIN0");
    EXPECT_EQ(ain->unit, "V");
    // Seven runs but six values: one run contributed no reading.
    EXPECT_EQ(ain->capability.n, 6);
    EXPECT_NEAR(ain->capability.mean, 4.9666667, 1e-6);
    // The sample deviation, divided by n - 1: the squared distances from the mean sum to
    // 0.3533333, and the root of 0.3533333 / 5 is 0.2658320. Cpk is the distance to the nearer
    // limit over three of these, here 0.1666667 / 0.7974960.
    EXPECT_NEAR(*ain->capability.sigma, 0.2658320, 1e-6);
    EXPECT_NEAR(*ain->capability.cpk, 0.2089874, 1e-6);
    EXPECT_TRUE(ain->capability.belowTarget());
    EXPECT_DOUBLE_EQ(ain->capability.min, 4.5);
    EXPECT_DOUBLE_EQ(ain->capability.max, 5.3);
    // Bins from 4.5 to 5.3 in 0.04 V: 4.5 in the first, 5.3 in the last, the rest by value.
    ASSERT_EQ(ain->histogram.counts.size(), static_cast<std::size_t>(analysis::kHistogramBins));
    // 4.9 and 5.1 fall on bin edges (10 and 15), where floating-point rounding may tip them either
    // way; the total still proves that neither is lost.
    std::int64_t total = 0;
    for (const auto c : ain->histogram.counts)
        total += c;
    EXPECT_EQ(total, 6);
    EXPECT_EQ(ain->histogram.counts.front(), 1);
    // (5.3 - 4.5) / 0.04 is 20, one past the last index, so the maximum has to be counted in the
    // last bin.
    EXPECT_EQ(ain->histogram.counts.back(), 1);
    EXPECT_EQ(ain->histogram.counts[12], 2) << "5.0 twice: (5.0 - 4.5) / 0.04 = 12.5";
    // The chart in time order.
    EXPECT_EQ(ain->chart.values, (std::vector<double>{5.3, 4.9, 5.0, 5.1, 4.5, 5.0}));

    const auto* noise = measurement(r, "ain.sigma");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->limits.kind, "at_most");
    EXPECT_NEAR(*noise->capability.cpk, 2.9938208, 1e-6);
    EXPECT_FALSE(noise->capability.belowTarget());

    // The count of 2 matches the two failed runs. The run that ended in an error is reported by
    // its text instead, not as a failing measurement.
    ASSERT_EQ(r.failingMeasurements.size(), 1U);
    EXPECT_EQ(r.failingMeasurements[0].key, "ain.mean");
    EXPECT_EQ(r.failingMeasurements[0].count, 2);
    ASSERT_EQ(r.errorTexts.size(), 1U);
    EXPECT_EQ(r.errorTexts[0].key, "spojení ztraceno");
}

TEST_F(HistoryFixture, FiltersNarrowTheRuns)
{
    auto source = sourceOf(db);
    ASSERT_TRUE(source);
    struct Case
    {
        analysis::Filter filter;
        std::int64_t runs;
    };
    // Both bounds are inclusive whole days: the same day as since and until still finds its 4
    // runs. Designated initialisers must keep the order in which the fields are declared, so since
    // comes before until.
    const Case cases[] = {
        {{.since = "2026-12-16"}, 3},
        {{.until = "2026-12-15"}, 4},
        {{.since = "2026-12-15", .until = "2026-12-15"}, 4},
        {{.station = "st-2"}, 1},
        {{.plan = "standardni"}, 7},
        {{.plan = "jiny"}, 0},
        {{.serial = "A"}, 3},
        {{.serial = "CA"}, 2}, // by the USB serial number
        {{.station = "'; DROP TABLE runs; --"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filter.since + "|" + c.filter.until + "|" + c.filter.station + "|" +
                     c.filter.serial);
        EXPECT_EQ(reportOf(*source, c.filter).runs, c.runs);
    }
    // Asked again after the SQL text was used as a station name: it matched no station and the
    // table still holds its 7 runs.
    EXPECT_EQ(reportOf(*source).runs, 7) << "the store is untouched";
}

TEST(Filter, RefusesMalformedDays)
{
    struct Case
    {
        analysis::Filter filter;
        bool ok;
    };
    // The refused days fail for different reasons: reversed bounds, a month 13, a day that
    // February lacks, a two-digit year, and a letter in a text of the right length, which a length
    // check alone would let through.
    const Case cases[] = {
        {{.since = "2026-12-15", .until = "2026-12-16"}, true},
        {{.since = "2026-12-16", .until = "2026-12-15"}, false},
        {{.since = "2026-13-01"}, false},
        {{.until = "2026-02-30"}, false},
        {{.since = "26-12-15"}, false},
        {{.since = "2026-12-1x"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysis::checkFilter(c.filter).ok(), c.ok) << c.filter.since << c.filter.until;
}

TEST_F(HistoryFixture, AnEmptyRangeSaysSoWithoutDividing)
{
    auto source = sourceOf(db);
    ASSERT_TRUE(source);
    const analysis::YieldReport r = reportOf(*source, {.since = "2030-01-01"});
    EXPECT_TRUE(r.empty());
    std::ostringstream html;
    analysis::writeHtml(html, r);
    EXPECT_NE(html.str().find("nejsou žádné běhy"), std::string::npos);
    std::ostringstream json;
    analysis::writeJson(json, r);
    // Parsing is a check in itself: JSON has no literal for not-a-number or infinity, so a bare
    // one would throw here.
    const auto doc = nlohmann::json::parse(json.str());
    EXPECT_TRUE(doc["empty"].get<bool>());
    std::ostringstream csv;
    analysis::writeCsv(csv, r);
    for (const std::string& text : {html.str(), json.str(), csv.str()})
    {
        // The word boundaries keep ordinary words that merely contain these letters, such as
        // "info", from matching.
        EXPECT_FALSE(std::regex_search(text, std::regex(R"(\b(nan|NaN|inf)\b)"))) << text;
    }
}

TEST(Report, HostileTextsStayEscaped)
{
    analysis::YieldReport r;
    r.source = "soubor <b>x</b>";
    r.runs = 1;
    r.units = 1;
    // Holds what could end an element, an attribute or the chart's svg, and the quote that matters
    // to CSV. It is placed in group keys, error texts and the measurement's id, name and unit, as
    // each may be written by different code.
    const std::string hostile = "<script>alert(1)</script>\"'&</svg><img src=x onerror=y>";
    analysis::GroupRow g;
    g.key = hostile;
    g.runs = 1;
    r.days.push_back(g);
    r.operators.push_back(g);
    r.errorTexts.push_back({hostile, "", 1});
    r.failingMeasurements.push_back({hostile, hostile, 1});
    analysis::MeasurementFigures f;
    f.id = hostile;
    f.name = hostile;
    f.unit = hostile;
    // The figures agree with the two charted values 0.5 and 1.5: count 2, mean 1.0, and those
    // values as the extremes.
    f.capability = analysis::capability(2, 1.0, 0.5, 0.5, 1.5, {"range", 0.0, 2.0});
    f.histogram.layout = analysis::binLayout(0.5, 1.5, f.limits, 4);
    // One count for each of the 4 bins laid out above, with 0.5 in the first and 1.5 in the last.
    f.histogram.counts = {1, 0, 0, 1};
    f.chart.values = {0.5, 1.5};
    f.chart.limits = analysis::controlLimits(f.chart.values);
    // Stores a copy, so everything in f must be set before this.
    r.measurements.push_back(f);
    std::ostringstream out;
    analysis::writeHtml(out, r);
    const std::string page = out.str();
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The text must still appear in escaped form; dropping it would satisfy the three searches
    // above as well.
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    std::ostringstream json;
    analysis::writeJson(json, r);
    // JSON gives back the very same text: escaping for HTML belongs to the page alone.
    EXPECT_EQ(nlohmann::json::parse(json.str())["error_texts"][0]["key"], hostile);
    std::ostringstream csv;
    analysis::writeCsv(csv, r);
    EXPECT_NE(csv.str().find("\"<script>alert(1)</script>\"\"'&"), std::string::npos)
        << "a field with a quote is quoted, its quotes doubled";
}

TEST_F(HistoryFixture, SourceOnlyReads)
{
    auto source = sourceOf(db);
    ASSERT_TRUE(source);
    EXPECT_NE(source->describe().find("history.db"), std::string::npos);
    const auto write = source->query("DELETE FROM runs", {});
    EXPECT_FALSE(write.ok());
    const auto bad = source->query("SELECT nothing FROM nowhere", {});
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error.empty());
    // SQLite itself reads an unbound parameter as NULL and would return a row, so the source has
    // to compare the counts and refuse.
    const auto missing = source->query("SELECT ?1, ?2", {std::int64_t{1}});
    EXPECT_FALSE(missing.ok()) << "a parameter left unbound";
    // One value of each kind a parameter can carry here, with monostate standing for NULL. Each
    // must come back as the same alternative, since std::get throws on another one.
    const auto typed = source->query("SELECT ?1, ?2, ?3, ?4",
                                     {std::int64_t{7}, 2.5, std::string("ž"), std::monostate{}});
    ASSERT_TRUE(typed.ok()) << typed.error;
    const history::Row& row = (*typed.value)[0];
    EXPECT_EQ(std::get<std::int64_t>(row[0]), 7);
    EXPECT_EQ(std::get<double>(row[1]), 2.5);
    EXPECT_EQ(std::get<std::string>(row[2]), "ž");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[3]));
}

TEST(SqliteSource, RefusesWhatIsNoHistory)
{
    testfs::TempFolder folder;
    const auto missing = history::openSqliteSource(folder.path() / "none.db");
    EXPECT_FALSE(missing.ok());
    // SQLite's default way of opening creates a missing file; a mistyped path must not leave an
    // empty database behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.db")) << "nothing made";
    const auto text = folder.path() / "text.db";
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before it is opened as a database.
    std::ofstream(text) << "not a database at all, just some text in a file";
    EXPECT_FALSE(history::openSqliteSource(text).ok());
    const auto empty = folder.path() / "empty.db";
    // SQLite accepts a file of zero length as a valid, empty database, so the refusal has to come
    // from the schema version and not from opening it.
    const std::ofstream made(empty); // an empty file
    EXPECT_FALSE(history::openSqliteSource(empty).ok()) << "schema version 0";
}

} // namespace
