/*
 * Checks the CSV export of the run history by reading it back. A test stores fixture runs,
 * `exported` fetches the text for one serial or for all, `parseCsv` splits it into rows while
 * failing the test on any loose syntax, and `column` finds a cell by its header name. Row numbers
 * in the tests rest on two rules of the export: row 0 is the header, and runs follow from the
 * oldest start time, whatever order they were stored in.
 */
#include "HistoryTestBed.h"

#include <sstream>

namespace
{

using historytest::at;
using historytest::HistoryFolder;
using namespace std::chrono_literals;

using Rows = std::vector<std::vector<std::string>>;

// A strict RFC 4180 reader: CRLF after every record, quotes only around a whole field, a quote
// inside doubled. Anything else fails the test.
Rows parseCsv(const std::string& s)
{
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    // Stays set from the opening quote to the end of the field, so that text after the closing
    // quote is noticed: "ab"c fails at the c.
    bool wasQuoted = false;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        const char c = s[i];
        if (quoted)
        {
            if (c != '"')
            {
                field += c;
            }
            else if (i + 1 < s.size() && s[i + 1] == '"')
            {
                // Two quotes inside a quoted field stand for one. The second is skipped, or it
                // would be taken for the closing quote: "a""b" reads as a"b.
                field += '"';
                ++i;
            }
            else
            {
                quoted = false;
            }
            // Inside quotes commas and line ends are plain text, so the separator checks below are
            // passed over.
            continue;
        }
        if (c == '"')
        {
            EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside an unquoted field";
            quoted = wasQuoted = true;
        }
        else if (c == ',')
        {
            // exchange hands the field over and leaves an empty one for the next cell; two commas
            // in a row therefore give an empty cell.
            row.push_back(std::exchange(field, {}));
            wasQuoted = false;
        }
        else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
        {
            // The last field has no comma after it, so the line end closes both the field and the
            // record. A CR without its LF falls through to the branch below and fails there.
            row.push_back(std::exchange(field, {}));
            rows.push_back(std::exchange(row, {}));
            wasQuoted = false;
            ++i;
        }
        else
        {
            // These checks do not stop the parse; the rows are still returned, so a caller also
            // sees how the rest was split.
            EXPECT_NE(c, '\n') << "a bare line feed outside quotes";
            EXPECT_NE(c, '\r') << "a bare carriage return outside quotes";
            EXPECT_FALSE(wasQuoted) << "text after a closing quote";
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "an open quote at the end";
    // A final CRLF leaves both empty. An empty text passes too and gives no rows, which is why
    // callers check the row count.
    EXPECT_TRUE(field.empty() && row.empty()) << "the last record has no CRLF";
    return rows;
}

// The header in full and in order. The tests compare row 0 with it and also take cell positions
// from it, so a column added to the export has to be added here at the same place.
const std::vector<std::string> kHeader = {"run_id",
                                          "start_utc",
                                          "serial",
                                          "usb_serial",
                                          "module_type",
                                          "station",
                                          "operator",
                                          "plan_name",
                                          "plan_hash",
                                          "tool_version",
                                          "run_verdict",
                                          "cancelled",
                                          "step_no",
                                          "step_id",
                                          "step_title",
                                          "step_verdict",
                                          "step_message",
                                          "step_duration_ms",
                                          "measurement",
                                          "value",
                                          "low",
                                          "high",
                                          "expected",
                                          "unit",
                                          "value_text",
                                          "measurement_verdict",
                                          "run_uuid",
                                          "fixture",
                                          "lot",
                                          "attempt",
                                          "d2xx_version",
                                          "safe_state",
                                          "safe_state_failure",
                                          "link_failure",
                                          "measurement_id",
                                          "limit_kind"};

// Position of a column: "serial" gives 2. An unknown name gives kHeader.size(), one past the end
// of a row, so names must be spelled exactly as in the header.
std::size_t column(const std::string& name)
{
    return static_cast<std::size_t>(std::find(kHeader.begin(), kHeader.end(), name) -
                                    kHeader.begin());
}

// With no serial given, the runs of every module are exported.
std::string exported(history::Database& db, std::string_view serial = {})
{
    std::ostringstream out;
    const history::Status status = db.exportCsv(out, serial);
    EXPECT_TRUE(status.ok()) << status.error;
    return out.str();
}

// One row per measurement, a step without measurements and a run without steps in one row
// each, the oldest run first.
TEST_F(HistoryFolder, CsvHasOneRowPerMeasurement)
{
    history::Database db = opened();
    autotest::RunResult noSteps = at(fixtures::healthyRun(), 3min);
    noSteps.steps.clear();
    // Stored before the earlier fail run, so the expected order can only come from the start
    // times.
    ASSERT_TRUE(db.store(at(fixtures::errorRun(), 2min)).ok());
    ASSERT_TRUE(db.store(fixtures::failRun()).ok());
    ASSERT_TRUE(db.store(noSteps).ok());
    ASSERT_TRUE(db.store(fixtures::vorn7240Run()).ok()); // another module

    const Rows rows = parseCsv(exported(db, "312345"));
    // The header, then rows 1 to 8 for the fail run, 9 to 12 for the error run and 13 for the run
    // without steps. The other module's run must not appear.
    ASSERT_EQ(rows.size(), 1u + 8u + 4u + 1u);
    EXPECT_EQ(rows[0], kHeader);
    for (const auto& row : rows)
    {
        // Stops the test on a short row, since the cells below are indexed without a check.
        ASSERT_EQ(row.size(), kHeader.size());
    }
    EXPECT_EQ(rows[1][column("run_verdict")], "FAIL");
    EXPECT_EQ(rows[9][column("run_verdict")], "ERROR");
    EXPECT_EQ(rows[13][column("run_verdict")], "PASS");

    const auto& failing = rows[6]; // the fail run's first DIN pattern
    EXPECT_EQ(failing[column("serial")], "312345");
    EXPECT_EQ(failing[column("step_no")], "3");
    EXPECT_EQ(failing[column("step_verdict")], "FAIL");
    // One reading fills two columns: the text as it was shown, and the plain number beside it.
    EXPECT_EQ(failing[column("value_text")], "0x00");
    EXPECT_EQ(failing[column("value")], "0");
    EXPECT_EQ(failing[column("low")], "8");
    EXPECT_EQ(failing[column("measurement_verdict")], "FAIL");
    EXPECT_EQ(failing[column("measurement_id")], "dio.p08");
    EXPECT_EQ(failing[column("limit_kind")], "equal");
    EXPECT_EQ(failing[column("run_uuid")], fixtures::failRun().runId);
    EXPECT_EQ(failing[column("fixture")], "ADAPTER-STD-07");
    EXPECT_EQ(failing[column("lot")], "Z-2026-0412");
    EXPECT_EQ(failing[column("attempt")], "2");
    EXPECT_EQ(failing[column("d2xx_version")], "1.4.27");
    EXPECT_EQ(failing[column("safe_state")], "1");

    const auto& negative = rows[4]; // -5 V: a number, written as it is, not guarded
    EXPECT_EQ(negative[column("value")], "-4.9987");
    EXPECT_EQ(negative[column("low")], "-5.05");

    const auto& timedOut = rows[12]; // no value taken: empty, not 0
    EXPECT_EQ(timedOut[column("value")], "");
    EXPECT_EQ(timedOut[column("step_message")], "Device response timeout");
    EXPECT_EQ(timedOut[column("link_failure")], "Device response timeout");
    EXPECT_EQ(timedOut[column("limit_kind")], "range");

    // A run without steps still gets its row, with the step and measurement cells left empty.
    const auto& bare = rows[13];
    EXPECT_EQ(bare[column("step_no")], "");
    EXPECT_EQ(bare[column("measurement")], "");

    // Without a serial the other module's seven rows join in: 21 in all. An unknown serial is no
    // error and gives just the header.
    EXPECT_EQ(parseCsv(exported(db)).size(), 1u + 8u + 4u + 1u + 7u); // every module
    EXPECT_EQ(parseCsv(exported(db, "999")).size(), 1u);              // the header alone
}

// Each row carries its run's safe state: 0 with the failing exchange's text for a module that
// was not left safe, 1 for one that was.
TEST_F(HistoryFolder, CsvCarriesTheSafeStateOutcome)
{
    history::Database db = opened();
    ASSERT_TRUE(db.store(fixtures::safeStateFailedRun()).ok());
    ASSERT_TRUE(db.store(at(fixtures::healthyRun(), 1min)).ok());
    const Rows rows = parseCsv(exported(db, "312345"));
    ASSERT_EQ(rows.size(), 1u + 8u + 8u);
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        // The run with the failed safe state started a minute earlier, so its eight rows come
        // first and rows 9 to 16 are the healthy run's.
        const bool unsafe = i <= 8;
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][column("safe_state")], unsafe ? "0" : "1");
        EXPECT_EQ(rows[i][column("safe_state_failure")], unsafe ? "Device response timeout" : "");
        EXPECT_EQ(rows[i][column("run_verdict")], unsafe ? "ERROR" : "PASS");
    }
}

// A text as stored, and the cell expected once the CSV quoting has been undone.
struct CellCase
{
    std::string text;
    std::string cell; // as a spreadsheet reads the field
};

// Quoting as RFC 4180 says, and a text that a spreadsheet would run as a formula starts with an
// apostrophe, so that it shows as text.
TEST_F(HistoryFolder, CsvQuotesAndDisarmsFormulas)
{
    // Only the first character decides on the apostrophe, so "a=1" stays as it is. "-5 V" gets one
    // because it is text, unlike a negative number in the value column. The control character
    // comes out as U+FFFD; its literal is split because "\x01b" would be read as a single escape.
    const std::vector<CellCase> cases = {
        {"plain", "plain"},
        {"Nováková, Jana", "Nováková, Jana"},
        {"řekl \"ahoj\"", "řekl \"ahoj\""},
        {"dva\r\nřádky", "dva\r\nřádky"},
        {"=1+1", "'=1+1"},
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+420 123", "'+420 123"},
        {"-5 V", "'-5 V"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r=1", "'\r=1"},
        {"a=1", "a=1"},
        {std::string("a\x01") + "b", "a\uFFFDb"},
        {"", ""},
    };
    history::Database db = opened();
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        autotest::RunResult run = fixtures::errorRun();
        // The history refuses a run id it already holds, so each copy of the fixture needs a new
        // one.
        run.runId = history::newRunId();
        // A serial of its own lets each case be exported alone.
        run.module.serial = "Q" + std::to_string(i);
        // The same text goes into a field of the run and a field of a step, so both kinds of
        // column are checked.
        run.operatorName = cases[i].text;
        run.steps[1].message = cases[i].text;
        ASSERT_TRUE(db.store(run).ok());
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        const std::string text = exported(db, "Q" + std::to_string(i));
        const Rows rows = parseCsv(text);
        ASSERT_EQ(rows.size(), 5u);
        // Run columns repeat on each row of the run, so its first row will do.
        EXPECT_EQ(rows[1][column("operator")], cases[i].cell);
        // Row 3 belongs to steps[1], whose message was replaced above.
        EXPECT_EQ(rows[3][column("step_message")], cases[i].cell);
    }
    // Looks at the raw text, which the parser hides: the field is wrapped in quotes, its inner
    // quotes are doubled, and commas stand on both sides.
    EXPECT_NE(exported(db, "Q2").find(",\"řekl \"\"ahoj\"\"\","), std::string::npos);
}

} // namespace
