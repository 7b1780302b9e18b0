/*
 * Builds the Czech test report as one self-contained HTML page. The sections append in turn to a
 * shared buffer, which is moved out at the end; the first one opens the document and the last one
 * closes it, so their order is fixed. Values from the run are escaped on their way in, while
 * markup, verdict words and class names go in as they are. Each verdict is shown both as a word
 * and as a style class, so the two mappings and the style sheet have to agree.
 */
#include "module/DeviceStatus.h"
#include "report/Lines.h"
#include "report/Report.h"
#include "report/Text.h"

#include <algorithm>
#include <array>

namespace report
{

namespace
{

using autotest::Verdict;

// Plain CSS in the page itself, so the file prints and shows the same anywhere without a network.
constexpr std::string_view kStyle = R"(
* { box-sizing: border-box; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 10.5pt;
  color: #1a1a1a; margin: 2em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 16pt; margin: 0 0 .4em; }
h2 { font-size: 12pt; margin: 1.4em 0 .4em; border-bottom: 1px solid #999; }
.verdict { font-size: 30pt; font-weight: bold; text-align: center; padding: .25em;
  border: 3px solid; border-radius: 6px; margin: .3em 0; letter-spacing: .05em; }
.summary { text-align: center; margin: .2em 0 0; }
.note { font-weight: bold; text-align: center; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: .25em .45em; overflow-wrap: anywhere; }
td.n { white-space: nowrap; }
table.info th { width: 38%; font-weight: normal; color: #444; }
table.info td { font-family: "DejaVu Sans Mono", Consolas, monospace; white-space: pre-wrap; }
table.info tr + tr { border-top: 1px solid #ddd; }
table.steps > thead th { background: #e8e8e8; border-bottom: 2px solid #888; white-space: nowrap; }
table.steps > tbody > tr { border-bottom: 1px solid #bbb; }
table.steps td.v { font-weight: bold; white-space: nowrap; text-align: center; }
.id { color: #666; font-size: 8.5pt; }
.msg { margin-top: .3em; white-space: pre-wrap; }
table.m { font-size: 9pt; }
table.m th { color: #555; font-weight: normal; border-bottom: 1px solid #ccc; white-space: nowrap; }
table.m td.w { overflow-wrap: normal; }
table.m td.v { white-space: nowrap; }
.pass { color: #17692f; background: #e4f4e8; border-color: #17692f; }
.fail { color: #a4231a; background: #fbe3e0; border-color: #a4231a; }
.error { color: #8a4a00; background: #fdecc8; border-color: #8a4a00; }
.skip { color: #555; background: #eeeeee; border-color: #777; }
.neutral { color: #1a1a1a; background: none; border-color: #999; font-weight: normal; }
.notjudged { color: #5c4d00; background: #f4efd2; border-color: #8a7a2a; }
table.m .pass, table.m .fail, table.m .error, table.m .skip { background: none; }
.sign { margin-top: 2.5em; display: flex; gap: 3em; }
.sign div { flex: 1; border-top: 1px solid #333; padding-top: .2em; font-size: 9pt; }
footer { margin-top: 2em; color: #666; font-size: 8.5pt; }
@page { size: A4; margin: 14mm 12mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 9.5pt; }
  h2 { break-after: avoid; }
  tr, .verdict { break-inside: avoid; }
}
)";

// The names returned here must exist as selectors in kStyle, or a verdict loses its colour.
std::string_view cssClass(Verdict v)
{
    switch (v)
    {
    case Verdict::Pass:
        return "pass";
    case Verdict::Fail:
        return "fail";
    case Verdict::Skip:
        return "skip";
    case Verdict::Error:
        return "error";
    case Verdict::Info: // recorded, not judged: neither good nor bad
        return "neutral";
    case Verdict::NotJudged:
        return "notjudged";
    }
    // A value outside the enumeration is shown as an error, so it can never look like a pass;
    // czechVerdict falls back the same way.
    return "error";
}

// The same texts as the connection tab shows for a decoded Device Status; "???" where the
// character was missing or not a hexadecimal digit.
class Page
{
public:
    // Appends without escaping, so it is meant for markup and for texts the program makes itself.
    // Anything that comes from the module, the plan or the operator belongs in text().
    void raw(std::string_view s) { out_ += s; }
    void text(std::string_view s) { out_ += htmlText(s); }

    // Only the value is escaped; the title goes in as it stands and so must be a fixed text
    // without markup characters. An empty value still gives a row.
    void infoRow(std::string_view title, std::string_view value)
    {
        out_ += "<tr><th>";
        out_ += title;
        out_ += "</th><td>";
        text(value);
        out_ += "</td></tr>\n";
    }

    // Moves the buffer out instead of copying it, so it has to be the last call on a page.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Leaves <body> open for the sections that follow; footer closes it. The serial number is passed
// in so that the title and the heading show the same one.
void header(Page& page, const autotest::RunResult& run, const std::string& serial)
{
    // The charset is declared in the page because a file opened from disk has no server header to
    // name it, and the Czech texts are UTF-8.
    page.raw("<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\"/>\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
             "<title>Protokol o zkoušce modulu ");
    page.text(run.module.type);
    page.raw(" ");
    page.text(serial);
    page.raw(" – ");
    page.raw(czechVerdict(run.overall));
    page.raw("</title>\n<style>");
    // Must stay unescaped: a browser does not decode references inside <style>, so &quot; would
    // break the quoted font names.
    page.raw(kStyle);
    page.raw("</style>\n</head>\n<body>\n<header>\n<h1>Protokol o automatické zkoušce modulu ");
    page.text(paddingTrimmed(run.module.type));
    page.raw(", výrobní číslo ");
    page.text(serial);
    page.raw("</h1>\n<div class=\"verdict ");
    // The colour class joins "verdict" in one attribute: the latter gives the box its size and
    // frame, the former its colours.
    page.raw(cssClass(run.overall));
    page.raw("\">");
    page.raw(czechVerdict(run.overall));
    page.raw("</div>\n");
    // The box above shows the overall verdict even for a cancelled run, so this note tells the
    // reader that the run is incomplete.
    if (run.cancelled)
    {
        page.raw("<p class=\"note\">Zkouška byla přerušena obsluhou; kroky, které neproběhly, "
                 "nejsou hodnoceny.</p>\n");
    }
    if (run.overall == Verdict::NotJudged)
    {
        page.raw("<p class=\"note\">Nic nebylo posouzeno: všechny posuzované kroky byly "
                 "vynechány. Modul není zkoušen.</p>\n");
    }
    // Shown whatever the verdict, since a module may pass its steps and still not have reached its
    // safe state.
    if (!run.safeState)
    {
        page.raw("<p class=\"note error\">Modul se nepodařilo uvést do bezpečného stavu: ");
        page.text(run.safeStateFailure);
        page.raw("</p>\n");
    }
    // Counts steps, not single measurements. With five steps, three passed, one failed and one
    // skipped, the line reads "Kroků: 5 · vyhovuje 3 · nevyhovuje 1 · vynecháno 1 · chyba 0 ·
    // informativně 0".
    const auto count = [&](Verdict v)
    { return std::to_string(std::ranges::count(run.steps, v, &autotest::StepResult::verdict)); };
    page.raw("<p class=\"summary\">Kroků: " + std::to_string(run.steps.size()) + " · vyhovuje " +
             count(Verdict::Pass) + " · nevyhovuje " + count(Verdict::Fail) + " · vynecháno " +
             count(Verdict::Skip) + " · chyba " + count(Verdict::Error) + " · informativně " +
             count(Verdict::Info) + "</p>\n</header>\n");
}

// Rows are written even for empty fields, so the table has the same shape in every report and a
// missing value is visible as such.
void moduleSection(Page& page, const autotest::ModuleIdentity& m)
{
    const auto& d = m.decoded;
    page.raw("<section>\n<h2>Modul</h2>\n<table class=\"info\">\n");
    page.infoRow("Typ modulu", m.type);
    page.infoRow("Výrobní číslo modulu", m.serial);
    page.infoRow("Identifikace firmware mikropočítače", m.firmware);
    page.infoRow("Identifikace firmware FPGA", m.fpga);
    page.infoRow("Status FPGA", m.status);
    page.infoRow("Výrobní číslo 1. I/O desky", m.ioBoard1);
    page.infoRow("Výrobní číslo 2. I/O desky", m.ioBoard2);
    page.infoRow("Device Status", m.deviceStatus);
    // Spells out the Device Status printed raw in the row above. Titles and rows are paired by
    // index, so a change in the order of one needs the same change in the other.
    const std::array<std::string, 9> rows = modul::deviceStatusRows(d);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        page.infoRow(modul::kDeviceStatusTitles[i], rows[i]);
    }
    page.infoRow("Implementace rozhraní USB", m.implementation);
    page.infoRow("Sériové číslo USB (kanál A)", m.usbSerial);
    page.infoRow("Popis zařízení USB", m.usbDescription);
    page.raw("</table>\n</section>\n");
}

void runSection(Page& page, const autotest::RunResult& run)
{
    // "2026-12-17T06:19:36+01:00" reads "2026-12-17 06:19:36+01:00".
    const auto readable = [](std::string s)
    {
        // The ten characters of the date come before the T. The length test keeps short or empty
        // texts from being indexed out of range; they pass unchanged, and the copy leaves the run
        // itself untouched.
        if (s.size() > 10 && s[10] == 'T')
        {
            s[10] = ' ';
        }
        return s;
    };
    // 1 is the first test of the serial number, 2 its first retest, ...
    const std::string attempt =
        std::to_string(run.attempt) +
        (run.attempt <= 1 ? std::string(" (první zkouška)")
                          : " (" + std::to_string(run.attempt - 1) + ". opakování)");
    page.raw("<section>\n<h2>Zkouška</h2>\n<table class=\"info\">\n");
    page.infoRow("Identifikátor zkoušky", run.runId);
    page.infoRow("Pracoviště", run.station);
    page.infoRow("Zkušební adaptér", run.fixture);
    page.infoRow("Zakázka / šarže", run.lot);
    page.infoRow("Obsluha", run.operatorName);
    // Attempt 3 reads "3 (2. opakování)"; 1, and anything below it, counts as the first test.
    page.infoRow("Pokus", attempt);
    page.infoRow("Začátek (místní čas)", readable(run.startLocal));
    page.infoRow("Začátek (UTC)", readable(run.startUtc));
    page.infoRow("Doba trvání", secondsText(run.duration, Decimal::Comma));
    page.infoRow("Zkušební plán", run.planName);
    page.infoRow("Otisk plánu (SHA-256)", run.planHash);
    page.infoRow("Verze programu", run.toolVersion);
    page.infoRow("Verze knihovny D2XX", run.d2xxVersion);
    // Repeats the result from the page head, here also when the safe state was reached, so that
    // the record states it either way.
    page.infoRow("Bezpečný stav modulu",
                 run.safeState ? std::string("dosažen") : "NEDOSAŽEN: " + run.safeStateFailure);
    // Unlike the other rows this one appears only when there is something to tell.
    if (!run.linkFailure.empty())
    {
        page.infoRow("Selhání spojení", run.linkFailure);
    }
    page.raw("</table>\n</section>\n");
}

void measurementTable(Page& page, const std::vector<autotest::Measurement>& list)
{
    // A step without measurements leaves its cell empty rather than showing a table with a heading
    // alone.
    if (list.empty())
    {
        return;
    }
    // Stands inside a cell of the steps table. The child selectors (>) in kStyle keep that table's
    // heading and row lines out of this one, and class "m" takes the background off the verdict
    // colours.
    page.raw("<table class=\"m\">\n<tr><th>Veličina</th><th>Naměřeno</th><th>Jmenovitě</th>"
             "<th>Meze</th><th>Výsledek</th></tr>\n");
    for (const auto& m : list)
    {
        page.raw("<tr><td>");
        page.text(m.name);
        // The identifier is optional; without it no empty line is left under the name.
        if (!m.id.empty())
        {
            page.raw("<br/><span class=\"id\">");
            page.text(m.id);
            page.raw("</span>");
        }
        page.raw("</td><td class=\"w\">");
        // Measured, expected and limit values are all asked for with a decimal comma, so that they
        // can be compared at a glance. They are escaped like other run data.
        page.text(measuredText(m, Decimal::Comma));
        page.raw("</td><td class=\"w\">");
        page.text(expectedText(m, Decimal::Comma));
        page.raw("</td><td class=\"w\">");
        page.text(limitsText(m, Decimal::Comma));
        page.raw("</td><td class=\"v ");
        page.raw(cssClass(m.verdict));
        page.raw("\">");
        page.raw(czechVerdict(m.verdict));
        page.raw("</td></tr>\n");
    }
    page.raw("</table>\n");
}

void stepsSection(Page& page, const std::vector<autotest::StepResult>& steps)
{
    // The heading sits in <thead>, which browsers repeat on each printed page when a long table is
    // split.
    page.raw("<section>\n<h2>Kroky zkoušky</h2>\n<table class=\"steps\">\n<thead><tr><th>Č.</th>"
             "<th>Krok</th><th>Měření</th><th>Doba</th><th>Výsledek</th></tr></thead>\n<tbody>\n");
    int number = 0;
    for (const auto& s : steps)
    {
        // Incremented before use, so the steps are numbered from 1 in the order of the run.
        page.raw("<tr><td>" + std::to_string(++number) + "</td><td><b>");
        // A step without a title is headed by its identifier, which also stands in the small line
        // below.
        page.text(s.title.empty() ? s.id : s.title);
        page.raw("</b><br/><span class=\"id\">");
        page.text(s.id);
        page.raw(" · ");
        page.text(s.kind);
        page.raw("</span>");
        if (!s.message.empty())
        {
            // The message takes the colours of the step's verdict, so the reason for a failure
            // stands out beside its measurements.
            page.raw("<div class=\"msg ");
            page.raw(cssClass(s.verdict));
            page.raw("\">");
            page.text(s.message);
            page.raw("</div>");
        }
        page.raw("</td><td>");
        // Written between the opening and closing of the cell, so the nested table must be
        // complete when the call returns.
        measurementTable(page, s.measurements);
        page.raw("</td><td class=\"n\">");
        page.raw(secondsText(s.duration, Decimal::Comma));
        page.raw("</td><td class=\"v ");
        page.raw(cssClass(s.verdict));
        page.raw("\">");
        page.raw(czechVerdict(s.verdict));
        page.raw("</td></tr>\n");
    }
    page.raw("</tbody>\n</table>\n</section>\n");
}

// Adds the lines for a signature by hand and closes the document, so nothing may be appended after
// it.
void footer(Page& page, const autotest::RunResult& run)
{
    page.raw("<div class=\"sign\"><div>Zkoušku provedl</div><div>Datum a podpis</div></div>\n"
             "<footer>Protokol vytvořil program vorn7240 ");
    page.text(run.toolVersion);
    page.raw(".</footer>\n</body>\n</html>\n");
}

} // namespace

// The words contain no markup characters, which is why the sections above insert them without
// escaping.
std::string_view czechVerdict(Verdict v)
{
    switch (v)
    {
    case Verdict::Pass:
        return "VYHOVUJE";
    case Verdict::Fail:
        return "NEVYHOVUJE";
    case Verdict::Skip:
        return "VYNECHÁNO";
    case Verdict::Error:
        return "CHYBA";
    case Verdict::Info:
        return "INFO";
    case Verdict::NotJudged:
        return "NEPOSOUZENO";
    }
    return "CHYBA";
}

std::string htmlReport(const autotest::RunResult& run)
{
    // Chosen by the same call as in reportStem, so the page and its file name go by the same
    // serial number; the file name only reduces it to permitted characters.
    const std::string serial = moduleSerial(run.module.serial, run.module.usbSerial);
    Page page;
    header(page, run, serial);
    moduleSection(page, run.module);
    runSection(page, run);
    stepsSection(page, run.steps);
    footer(page, run);
    return page.take();
}

} // namespace report
