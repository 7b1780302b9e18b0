/*
 * Builds the HTML page from fixture runs, parses it as XML and checks what a reader would see:
 * verdict, step rows, identification table, measurement cells, notes, and that the page loads
 * nothing from outside. The helpers at the top find elements by CSS class and turn the two-cell
 * rows of the info tables into a map from title to value, so the tests depend on titles and
 * classes and not on positions in the page. The verdict test runs once per fixture; the others
 * pick the run that shows their case, or change a copy of one.
 */
#include "XmlDoc.h"
#include "report/Report.h"
#include "support/RunFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using xmlcheck::Doc;

// Blanks around both the attribute and the name make this a match of whole class names: "pass" is
// found in "verdict pass", but "m" is not found in "info main". An element without a class
// attribute has none of them.
bool hasClass(xmlNode* n, const std::string& name)
{
    const auto classes = Doc::attribute(n, "class");
    if (!classes)
    {
        return false;
    }
    const std::string padded = " " + *classes + " ";
    return padded.find(" " + name + " ") != std::string::npos;
}

std::vector<xmlNode*> withClass(const Doc& doc, const std::string& element, const std::string& c)
{
    std::vector<xmlNode*> out;
    for (xmlNode* n : doc.elements(element))
    {
        if (hasClass(n, c))
        {
            out.push_back(n);
        }
    }
    return out;
}

// The rows "title: value" of the page's identification and run tables.
std::map<std::string, std::string> infoRows(const Doc& doc)
{
    std::map<std::string, std::string> rows;
    for (xmlNode* table : withClass(doc, "table", "info"))
    {
        for (xmlNode* tr : Doc::children(table, "tr"))
        {
            const auto th = Doc::children(tr, "th");
            const auto td = Doc::children(tr, "td");
            // Rows of any other shape are passed over. Should a title occur twice, the later row
            // wins.
            if (th.size() == 1 && td.size() == 1)
            {
                rows[Doc::text(th[0])] = Doc::text(td[0]);
            }
        }
    }
    return rows;
}

// The fixture is held as a function, so its run is built inside the test and not while the cases
// are being registered.
struct VerdictCase
{
    const char* name;
    autotest::RunResult (*make)();
    const char* word;
    const char* cssClass;
};

class HtmlVerdicts : public testing::TestWithParam<VerdictCase>
{
};

// The overall verdict stands large on top, in its colour; every step has its row.
TEST_P(HtmlVerdicts, OverallVerdictAndOneRowPerStep)
{
    // The run is kept because the page is compared with its steps further down.
    const autotest::RunResult run = GetParam().make();
    const Doc doc(report::htmlReport(run));
    ASSERT_TRUE(doc.ok()) << "the page is not well-formed";

    const auto verdict = withClass(doc, "div", "verdict");
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_EQ(Doc::text(verdict[0]), GetParam().word);
    EXPECT_TRUE(hasClass(verdict[0], GetParam().cssClass));

    // Only the step table may have a tbody. The info tables and the measurement tables nested in
    // the steps must do without one, or this count would no longer be 1.
    const auto bodies = doc.elements("tbody");
    ASSERT_EQ(bodies.size(), 1u);
    const auto rows = Doc::children(bodies[0], "tr");
    ASSERT_EQ(rows.size(), run.steps.size());
    // The lookup below uses at(), which throws for a verdict missing here, so a fixture with a
    // NotJudged step would fail the test and not slip through.
    static const std::map<autotest::Verdict, std::pair<std::string, std::string>> kStepWords{
        {autotest::Verdict::Pass, {"VYHOVUJE", "pass"}},
        {autotest::Verdict::Fail, {"NEVYHOVUJE", "fail"}},
        {autotest::Verdict::Skip, {"VYNECHÁNO", "skip"}},
        {autotest::Verdict::Error, {"CHYBA", "error"}},
        {autotest::Verdict::Info, {"INFO", "neutral"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto cells = Doc::children(rows[i], "td");
        // The third cell holds the nested table of measurements and the fifth the verdict. The
        // cells of the nested table are not direct children of the row, so they do not add to the
        // five.
        ASSERT_EQ(cells.size(), 5u);
        const auto& [word, cssClass] = kStepWords.at(run.steps[i].verdict);
        EXPECT_EQ(Doc::text(cells[4]), word);
        EXPECT_TRUE(hasClass(cells[4], cssClass));
        // A step that measured nothing must have no table at all, not an empty one.
        EXPECT_EQ(Doc::children(cells[2], "table").size(),
                  run.steps[i].measurements.empty() ? 0u : 1u);
    }
}

// A skipped step does not spoil the run: the skip fixture is still VYHOVUJE as a whole. A run
// whose safe state failed is CHYBA.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HtmlVerdicts,
    testing::Values(VerdictCase{"healthy", fixtures::healthyRun, "VYHOVUJE", "pass"},
                    VerdictCase{"fail", fixtures::failRun, "NEVYHOVUJE", "fail"},
                    VerdictCase{"error", fixtures::errorRun, "CHYBA", "error"},
                    VerdictCase{"skip", fixtures::vorn7240Run, "VYHOVUJE", "pass"},
                    VerdictCase{"not_judged", fixtures::notJudgedRun, "NEPOSOUZENO", "notjudged"},
                    VerdictCase{"safe_state_failed", fixtures::safeStateFailedRun, "CHYBA",
                                "error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Module fields are expected with their padding, 16 characters as the module gives them, for the
// page does not trim them. A title missing from the page reads as "" through the map's operator[]
// and so fails against its expected text.
TEST(HtmlReport, IdentificationAndRunOnTop)
{
    const Doc doc(report::htmlReport(fixtures::healthyRun()));
    ASSERT_TRUE(doc.ok());
    auto rows = infoRows(doc);
    EXPECT_EQ(rows["Typ modulu"], "VORN-7241       ");
    EXPECT_EQ(rows["Výrobní číslo modulu"], "312345          ");
    EXPECT_EQ(rows["Identifikace firmware mikropočítače"], "uP 3.08.0217    ");
    EXPECT_EQ(rows["Identifikace firmware FPGA"], "FPGA 2.11.0405  ");
    EXPECT_EQ(rows["Výrobní číslo 1. I/O desky"], "KVA 120734      ");
    EXPECT_EQ(rows["Výrobní číslo 2. I/O desky"], "???             ");
    EXPECT_EQ(rows["Device Status"], "44301F          ");
    EXPECT_EQ(rows["Device Status / RAM (generování + měření)"], "2 MB + 2 MB");
    EXPECT_EQ(rows["Device Status / Status1.0 / Režim"], "1 (RUN)");
    EXPECT_EQ(rows["Device Status / Status1.1 / Napájení I/O desek"], "1 (v pořádku)");
    EXPECT_EQ(rows["Device Status / Status inicializace"], "0 (bez chyby)");
    EXPECT_EQ(rows["Device Status / Flags.0 / P04 (uP)"], "1 (OK)");
    EXPECT_EQ(rows["Device Status / Flags.1 / P06 (uP)"], "1 (aktivováno)");
    EXPECT_EQ(rows["Device Status / Flags.2 / P22 (uP)"], "1 (H)");
    EXPECT_EQ(rows["Device Status / Flags.3 / P23 (uP)"], "1 (H)");
    EXPECT_EQ(rows["Device Status / Flags.4 / DIP SW segment 2"], "1 (ON)");
    EXPECT_EQ(rows["Sériové číslo USB (kanál A)"], "312345A");
    EXPECT_EQ(rows["Pracoviště"], "zkusebna-3");
    EXPECT_EQ(rows["Obsluha"], "Jana Nováková");
    // The same instant twice: 05:19:36 UTC is 06:19:36 at the offset +01:00.
    EXPECT_EQ(rows["Začátek (místní čas)"], "2026-12-17 06:19:36+01:00");
    EXPECT_EQ(rows["Začátek (UTC)"], "2026-12-17 05:19:36Z");
    EXPECT_EQ(rows["Doba trvání"], "4,321 s");
    EXPECT_EQ(rows["Zkušební plán"], "Standardní adaptér");
    EXPECT_EQ(rows["Otisk plánu (SHA-256)"], fixtures::healthyRun().planHash);
    EXPECT_EQ(rows["Verze programu"], "1.0.0");
    EXPECT_EQ(rows["Identifikátor zkoušky"], "3f0c9a52-7d1e-4b6a-9c2d-5e8f1a7b3c40");
    EXPECT_EQ(rows["Zkušební adaptér"], "ADAPTER-STD-07");
    EXPECT_EQ(rows["Zakázka / šarže"], "Z-2026-0412");
    // The attempt counts from 1, so attempt 2 is the first repetition.
    EXPECT_EQ(rows["Pokus"], "2 (1. opakování)");
    EXPECT_EQ(rows["Verze knihovny D2XX"], "1.4.27");
    EXPECT_EQ(rows["Bezpečný stav modulu"], "dosažen");
    // Asked by count, because operator[] would add the missing title and could not tell an absent
    // row from an empty one.
    EXPECT_EQ(rows.count("Selhání spojení"), 0u) << "shown only when the link failed";
}

// Undecodable Device Status characters read "???", as on the connection tab; a status code the
// table does not know keeps its character.
TEST(HtmlReport, UndecodedDeviceStatus)
{
    // The raw text and the decoded fields are set separately on a copy of the healthy run, so the
    // test covers how the page shows an undecoded state and does not depend on the decoder.
    autotest::RunResult run = fixtures::healthyRun();
    auto& d = run.module.decoded;
    d.raw = "44G7zz";
    d.running.reset();
    d.ioPowerOk.reset();
    d.initStatus.reset();
    d.initText = "???";
    d.flags.reset();
    d.dipSwitch2.reset();
    d.ramText = "???";
    const Doc doc(report::htmlReport(run));
    ASSERT_TRUE(doc.ok());
    auto rows = infoRows(doc);
    EXPECT_EQ(rows["Device Status / Status1.0 / Režim"], "???");
    // The 7 is the fourth character of the raw text, where the healthy 44301F has its 0.
    EXPECT_EQ(rows["Device Status / Status inicializace"], "7 (???"
                                                           ")"); // (split: no trigraph)
    EXPECT_EQ(rows["Device Status / Flags.2 / P22 (uP)"], "???");
    EXPECT_EQ(rows["Device Status / Flags.4 / DIP SW segment 2"], "???");
}

// Measured values, nominal values and limits in the Czech form; bit patterns in hexadecimal.
TEST(HtmlReport, MeasurementCells)
{
    const Doc doc(report::htmlReport(fixtures::failRun()));
    ASSERT_TRUE(doc.ok());
    // Measurement rows of the whole page in one list, so an index below counts across steps and
    // not within one.
    std::vector<std::vector<std::string>> lines;
    for (xmlNode* table : withClass(doc, "table", "m"))
    {
        for (xmlNode* tr : Doc::children(table, "tr"))
        {
            std::vector<std::string> cells;
            for (xmlNode* td : Doc::children(tr, "td"))
            {
                cells.push_back(Doc::text(td));
            }
            // A row without td cells, such as a heading made of th, is left out and does not shift
            // the indexes.
            if (!cells.empty())
            {
                lines.push_back(cells);
            }
        }
    }
    using Row = std::vector<std::string>;
    EXPECT_EQ(lines.size(), 8u);
    // The unit keeps to its number: a no-break space between them. The name's cell carries the
    // measurement's id below it; units that only name a kind of value are not printed.
    EXPECT_EQ(lines[2], (Row{"AIN2 při AOUT0 = +5.000 Vaout0_ain2.p5v000.mean", "5,0021\u00A0V",
                             "5\u00A0V", "4,95 … 5,05\u00A0V", "VYHOVUJE"}));
    EXPECT_EQ(lines[5],
              (Row{"DIN při DOUT = 0x08dio.p08", "0x00", "0x08", "= 0x08", "NEVYHOVUJE"}));
    EXPECT_EQ(lines[1], (Row{"Status inicializaceident.init-status", "0", "0", "= 0", "VYHOVUJE"}));
    // A value that is only recorded has neither nominal value nor limits. Its two cells stay in
    // place, empty, and its verdict is INFO.
    EXPECT_EQ(lines[7], (Row{"XDIN0xdin.level", "1", "", "", "INFO"}));
}

struct NoteCase
{
    const char* name;
    autotest::RunResult (*make)();
    const char* note; // a part of the note under the verdict; "" for none
};

// A run that is not simply judged says why under its verdict: stopped, nothing judged, or the
// module left in a state nobody knows.
TEST(HtmlReport, NoteUnderTheVerdict)
{
    const NoteCase cases[] = {
        {"healthy", fixtures::healthyRun, ""},
        {"cancelled", fixtures::cancelledRun, "přerušena"},
        {"not judged", fixtures::notJudgedRun, "Nic nebylo posouzeno"},
        {"safe state", fixtures::safeStateFailedRun, "bezpečného stavu: Device response timeout"},
    };
    for (const NoteCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Doc doc(report::htmlReport(c.make()));
        ASSERT_TRUE(doc.ok());
        const auto notes = withClass(doc, "p", "note");
        // Handled apart, since an empty text would be found in any note: here the paragraph itself
        // must be missing.
        if (std::string(c.note).empty())
        {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(Doc::text(notes[0]).find(c.note), std::string::npos) << Doc::text(notes[0]);
    }
    // The rows are copies of the page's texts, so they outlive the temporary document they were
    // read from.
    auto rows = infoRows(Doc(report::htmlReport(fixtures::safeStateFailedRun())));
    EXPECT_EQ(rows["Bezpečný stav modulu"], "NEDOSAŽEN: Device response timeout");
    EXPECT_EQ(rows["Selhání spojení"], "Device response timeout");
}

// The page must print and show the same on a bench PC without a network: no script, no
// external style sheet, picture, font or link.
TEST(HtmlReport, SelfContained)
{
    const std::string page = report::htmlReport(fixtures::failRun());
    // A plain search over the whole page, visible text included. The run's own texts must
    // therefore hold none of these words, which is why a fixture with ordinary texts is used.
    for (const char* resource : {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(",
                                 "@import", "http:", "https:"})
    {
        EXPECT_EQ(page.find(resource), std::string::npos) << resource;
    }
    const Doc doc(page);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(Doc::attribute(doc.root(), "lang"), "cs");
    EXPECT_EQ(doc.elements("style").size(), 1u);
    EXPECT_NE(page.find("@media print"), std::string::npos);
}

} // namespace
