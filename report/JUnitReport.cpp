/*
 * Builds the JUnit XML in memory as one string, appended from the top down; most helpers take that
 * string by reference and add their piece at a fixed indentation. The steps become test cases
 * first, followed by extra cases for outcomes that belong to the run as a whole. Those extra cases
 * are collected before any XML is written, because the totals stand in the opening tags and must
 * already include them. The finished text is returned, and writing it anywhere is up to the
 * caller.
 */
#include "report/Lines.h"
#include "report/Report.h"
#include "report/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace report
{

namespace
{

using autotest::Verdict;

// Seconds with milliseconds, as the JUnit "time" attribute wants them ("1.250").
std::string seconds(std::chrono::milliseconds d)
{
    // A negative duration is written as zero. This also keeps the remainder below non-negative, so
    // no minus sign can land after the decimal point.
    const long long ms = std::max<long long>(d.count(), 0);
    std::array<char, 32> buffer{};
    // 1250 ms splits into 1 and 250, giving "1.250"; 7 ms gives "0.007" thanks to the zero
    // padding. The longest possible result fits the buffer, so n is the real length of the text.
    const int n = std::snprintf(buffer.data(), buffer.size(), "%lld.%03lld", ms / 1000, ms % 1000);
    return {buffer.data(), static_cast<std::size_t>(n)};
}

// Only the value is escaped. The name goes in as it is, so it must be a literal that needs no
// escaping in an attribute.
void property(std::string& out, std::string_view name, std::string_view value)
{
    out += "      <property name=\"";
    out += name;
    out += "\" value=\"";
    out += xmlAttribute(value);
    out += "\"/>\n";
}

// A step without a title is named by its id alone, which avoids a dangling " - " at the end.
std::string caseName(const autotest::StepResult& s)
{
    return s.title.empty() ? s.id : s.id + " - " + s.title;
}

// Every measurement of the step, one a line: the body of a failure, an error or the output.
std::string listing(const autotest::StepResult& s)
{
    std::string text;
    for (const auto& m : s.measurements)
    {
        text += measurementLine(m);
        text += '\n';
    }
    return text;
}

// A failure's message: the step's own reason, else the measurements out of their limits.
std::string failureMessage(const autotest::StepResult& s)
{
    if (!s.message.empty())
    {
        return s.message;
    }
    std::string text;
    for (const auto& m : s.measurements)
    {
        // Info is left out together with Pass because it was recorded without a judgement; a
        // measurement with any other verdict is listed.
        if (m.verdict != Verdict::Pass && m.verdict != Verdict::Info)
        {
            // The separator goes before every entry but the first, so two entries read "a; b".
            // With no entry the message stays empty.
            text += text.empty() ? "" : "; ";
            text += measurementLine(m);
        }
    }
    return text;
}

// Appends the one child element that tells a test case's result. Message and body are escaped
// here, so callers pass them raw; element and type are copied unchanged and must be plain names.
// An empty type leaves that attribute out.
void outcome(std::string& out, std::string_view element, std::string_view type,
             std::string_view message, std::string_view body)
{
    out += "      <";
    out += element;
    out += " message=\"";
    out += xmlAttribute(message);
    out += '"';
    if (!type.empty())
    {
        out += " type=\"";
        out += type;
        out += '"';
    }
    // Without a body the element closes itself, and the return keeps the closing tag below from
    // being written a second time.
    if (body.empty())
    {
        out += "/>\n";
        return;
    }
    out += '>';
    out += xmlText(body);
    out += "</";
    out += element;
    out += ">\n";
}

void testCase(std::string& out, const autotest::StepResult& s)
{
    out += "    <testcase name=\"";
    out += xmlAttribute(caseName(s));
    out += "\" classname=\"vorn7240.";
    out += xmlAttribute(s.kind);
    out += "\" time=\"";
    out += seconds(s.duration);
    out += "\">\n";
    // Built before the switch because it serves both as the body of a failure or an error and as
    // the output of a passed step.
    const std::string measurements = listing(s);
    switch (s.verdict)
    {
    case Verdict::Fail:
        outcome(out, "failure", "FAIL", failureMessage(s), measurements);
        break;
    case Verdict::Error:
        // Unlike a failure, an error takes only the step's own message; the measurements still
        // follow in the body.
        outcome(out, "error", "ERROR", s.message, measurements);
        break;
    case Verdict::Skip:
    case Verdict::NotJudged:
        outcome(out, "skipped", "", s.message, "");
        break;
    case Verdict::Pass:
    case Verdict::Info: // passed, its values recorded without a judgement (listed as INFO)
        break;
    }
    // A failure or an error already carries the listing in its body, so it goes to system-out only
    // for the verdicts that add no child element.
    if (!measurements.empty() && (s.verdict == Verdict::Pass || s.verdict == Verdict::Info))
    {
        out += "      <system-out>";
        out += xmlText(measurements);
        out += "</system-out>\n";
    }
    out += "    </testcase>\n";
}

// The run's own cases after its steps, each an outcome no step shows: a line system must count
// neither a stopped run, nor one that judged nothing, nor a module left in an unknown state as
// a tested module.
struct RunCase
{
    // The views point at string literals, which outlive the struct. The message owns its text
    // because the safe-state one is put together at run time.
    std::string_view name;
    std::string_view element; // "error" or "failure"
    std::string_view type;
    std::string message;
};

// The checks are independent, so one run can yield several cases, or none when it ended normally.
std::vector<RunCase> runCases(const autotest::RunResult& run)
{
    std::vector<RunCase> cases;
    if (run.cancelled)
    {
        cases.push_back({"cancelled", "error", "CANCELLED", "Zkouška byla přerušena obsluhou"});
    }
    if (run.overall == Verdict::NotJudged)
    {
        cases.push_back({"not-judged", "failure", "NOT_JUDGED",
                         "Nic nebylo posouzeno: všechny posuzované kroky byly vynechány"});
    }
    if (!run.safeState)
    {
        cases.push_back({"safe-state", "error", "SAFE_STATE",
                         "Modul se nepodařilo uvést do bezpečného stavu: " + run.safeStateFailure});
    }
    return cases;
}

} // namespace

std::string junitReport(const autotest::RunResult& run)
{
    const auto count = [&](Verdict v)
    { return std::ranges::count(run.steps, v, &autotest::StepResult::verdict); };
    const std::vector<RunCase> extra = runCases(run);
    // The element name doubles as the key for the totals, so a new run case is counted correctly
    // only if its element is "error" or "failure".
    const auto extraOf = [&](std::string_view element)
    { return std::ranges::count(extra, element, &RunCase::element); };
    const std::size_t tests = run.steps.size() + extra.size();
    // The same attributes go on both testsuites and testsuite, as there is one suite. Ten steps
    // with one Fail in a cancelled run give tests="11", failures="1" and errors="1", the error
    // being the cancelled case.
    const std::string counts =
        "tests=\"" + std::to_string(tests) + "\" failures=\"" +
        std::to_string(count(Verdict::Fail) + extraOf("failure")) + "\" errors=\"" +
        std::to_string(count(Verdict::Error) + extraOf("error")) + "\" skipped=\"" +
        std::to_string(count(Verdict::Skip)) + "\" time=\"" + seconds(run.duration) + '"';
    // Shared by the suite name and the module.serial property, so the two always agree, even when
    // the USB serial number had to stand in.
    const std::string serial = moduleSerial(run.module.serial, run.module.usbSerial);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"vorn7240\" " + counts + ">\n";
    out += "  <testsuite name=\"";
    out += xmlAttribute(run.planName + " / " + serial);
    out += "\" " + counts + " timestamp=\"" + utcIsoNoZone(run.start) + "\" hostname=\"";
    out += xmlAttribute(run.station);
    out += "\">\n    <properties>\n";
    property(out, "verdict", autotest::verdictName(run.overall));
    property(out, "run_uuid", run.runId);
    property(out, "cancelled", run.cancelled ? "true" : "false");
    property(out, "safe_state", run.safeState ? "true" : "false");
    property(out, "safe_state.failure", run.safeStateFailure);
    property(out, "link_failure", run.linkFailure);
    property(out, "station", run.station);
    property(out, "fixture", run.fixture);
    property(out, "lot", run.lot);
    property(out, "attempt", std::to_string(run.attempt));
    property(out, "module.type", run.module.type);
    property(out, "module.serial", serial);
    property(out, "module.firmware", run.module.firmware);
    property(out, "module.fpga", run.module.fpga);
    property(out, "module.usb_serial", run.module.usbSerial);
    property(out, "operator", run.operatorName);
    property(out, "plan.name", run.planName);
    property(out, "plan.hash", run.planHash);
    property(out, "start_local", run.startLocal);
    property(out, "tool_version", run.toolVersion);
    property(out, "d2xx_version", run.d2xxVersion);
    out += "    </properties>\n";
    for (const auto& s : run.steps)
    {
        testCase(out, s);
    }
    for (const RunCase& c : extra)
    {
        out += "    <testcase name=\"";
        out += c.name;
        // These cases have no duration of their own, hence the fixed zero.
        out += "\" classname=\"vorn7240.run\" time=\"0.000\">\n";
        outcome(out, c.element, c.type, c.message, "");
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

} // namespace report
