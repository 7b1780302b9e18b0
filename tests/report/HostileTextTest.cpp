// Texts from the module, the D2XX library, the plan or the user that try to break out of the
// format they are written into: markup, quotes, control characters, broken UTF-8, path parts.
#include "XmlDoc.h"
#include "report/Report.h"
#include "support/RunFixtures.h"
#include "support/SchemaCheck.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using nlohmann::json;
using xmlcheck::Doc;

struct Hostile
{
    const char* name;
    std::string text;
    std::string inXml;  // as an XML parser reads it back from JUnit and HTML
    std::string inHtml; // as the page's text holds it (differs only in line ends)
    std::string inJson; // as a JSON parser reads it back
};

void PrintTo(const Hostile& h, std::ostream* os)
{
    *os << h.name;
}

const std::string kBad = "\uFFFD"; // what a character that cannot be shown becomes

const std::vector<Hostile> kHostile = {
    {"markup", "<script>alert('x')</script><b onclick=\"y()\">", "", "", ""},
    {"entities", "&amp; &lt; &#0; ]]> <!-- x --> <?xml?> <![CDATA[", "", "", ""},
    {"quotes", "\"'\"' \"", "", "", ""},
    {"controls",
     "a\x01"
     "b\x1b[31mc\x7f",
     "a" + kBad + "b" + kBad + "[31mc" + kBad, "", "*"},
    {"nul", std::string("x\0y", 3), "x" + kBad + "y", "", "*"},
    {"broken_utf8", "\xff\xfe\xc3", kBad + kBad + kBad, "", kBad + kBad + kBad},
    {"overlong_slash", "\xc0\xaf..\xc0\xaf", kBad + kBad + ".." + kBad + kBad, "",
     kBad + kBad + ".." + kBad + kBad},
    {"surrogate", "\xed\xa0\x80", kBad + kBad + kBad, "", kBad + kBad + kBad},
    {"c1_and_nonchar", "\xc2\x85\xc2\x9b\xef\xbf\xbe", kBad + kBad + kBad, "", "*"},
    {"line_ends", "a\r\nb\tc\rd\ne", "", "a\nb\tc\nd\ne", ""},
    {"paths", "312/../../xA ..\\..\\evil C:\\x\\y /etc/passwd", "", "", ""},
    {"czech", "Příliš žluťoučký kůň úpěl ďábelské ódy", "", "", ""},
    {"formula", "=HYPERLINK(\"http://x\";\"y\")", "", "", ""},
    {"empty", "", "", "", ""},
};

// "" in the table: the text comes back as it was; "*" for JSON: the exact bytes.
std::string orText(const std::string& expected, const std::string& text)
{
    return expected.empty() || expected == "*" ? text : expected;
}

class HostileText : public testing::TestWithParam<Hostile>
{
protected:
    std::string xml() const { return orText(GetParam().inXml, GetParam().text); }
    std::string html() const { return GetParam().inHtml.empty() ? xml() : GetParam().inHtml; }
    std::string jsonText() const { return orText(GetParam().inJson, GetParam().text); }
    autotest::RunResult run() const { return fixtures::runWithText(GetParam().text); }
};

TEST_P(HostileText, JsonKeepsTheTextExactly)
{
    const json j = json::parse(report::jsonReport(run()));
    EXPECT_EQ(j["operator"], jsonText());
    EXPECT_EQ(j["module"]["type"], jsonText());
    EXPECT_EQ(j["steps"][3]["message"], jsonText());
    EXPECT_EQ(j["steps"][1]["measurements"][0]["name"], jsonText());
    // The document form dumps without the replacing handler too.
    EXPECT_NO_THROW((void)report::jsonDocument(run()).dump());
}

TEST_P(HostileText, JUnitStaysWellFormed)
{
    const Doc doc(report::junitReport(run()));
    ASSERT_TRUE(doc.ok());
    std::map<std::string, std::string> properties;
    for (xmlNode* p : doc.elements("property"))
    {
        properties[*Doc::attribute(p, "name")] = *Doc::attribute(p, "value");
    }
    EXPECT_EQ(properties["operator"], xml());
    EXPECT_EQ(properties["module.type"], xml());
    EXPECT_EQ(Doc::attribute(doc.elements("testsuite")[0], "hostname"), xml());
    const auto cases = doc.elements("testcase");
    ASSERT_EQ(cases.size(), 5u);
    // A plan's step id is never empty: without a title the case is named by it alone.
    EXPECT_EQ(Doc::attribute(cases[0], "name"), xml().empty() ? "ident" : xml() + " - " + xml());
    const auto failures = doc.elements("failure");
    ASSERT_EQ(failures.size(), 1u);
    if (!GetParam().text.empty()) // an empty step message gives way to the values out of limits
    {
        EXPECT_EQ(Doc::attribute(failures[0], "message"), xml());
    }
}

TEST_P(HostileText, HtmlStaysWellFormedAndInert)
{
    const Doc doc(report::htmlReport(run()));
    ASSERT_TRUE(doc.ok());
    // Only the page's own elements and attributes: nothing a text could have smuggled in.
    static const std::set<std::string> kElements{
        "html", "head", "meta", "title",   "style", "body",  "header", "h1",
        "h2",   "div",  "p",    "section", "table", "thead", "tbody",  "tr",
        "th",   "td",   "b",    "br",      "span",  "footer"};
    static const std::set<std::string> kAttributes{"lang", "charset", "name", "content", "class"};
    for (xmlNode* n : doc.elements())
    {
        EXPECT_TRUE(kElements.contains(Doc::nameOf(n))) << Doc::nameOf(n);
        for (xmlAttr* a = n->properties; a != nullptr; a = a->next)
        {
            EXPECT_TRUE(kAttributes.contains(reinterpret_cast<const char*>(a->name)));
        }
    }
    std::map<std::string, std::string> rows;
    for (xmlNode* tr : doc.elements("tr"))
    {
        const auto th = Doc::children(tr, "th");
        const auto td = Doc::children(tr, "td");
        if (th.size() == 1 && td.size() == 1)
        {
            rows[Doc::text(th[0])] = Doc::text(td[0]);
        }
    }
    EXPECT_EQ(rows["Obsluha"], html());
    EXPECT_EQ(rows["Typ modulu"], html());
    EXPECT_EQ(rows["Zkušební plán"], html());
}

// Whatever the serial number holds, the reports go into the folder asked for and nowhere else.
TEST_P(HostileText, ReportFilesStayInTheirFolder)
{
    testfs::TempFolder folder;
    const std::vector formats{report::Format::Html, report::Format::Json, report::Format::JUnit};
    const report::Written written = report::writeReports(folder.path(), run(), formats);
    ASSERT_TRUE(written.ok()) << written.error;
    ASSERT_EQ(written.paths.size(), 3u);
    std::set<std::string> expected{"reports"};
    for (const auto& p : written.paths)
    {
        EXPECT_EQ(p.parent_path(), folder.path());
        expected.insert("reports/" + p.filename().string());
        EXPECT_FALSE(testfs::contentOf(p).empty());
    }
    EXPECT_EQ(folder.everything(), expected);
}

// Whatever the texts hold, the JSON report stays one the published schema accepts.
TEST(HostileTextSchema, JsonReportsStayValid)
{
    std::vector<std::string> reports;
    reports.reserve(kHostile.size());
    for (const Hostile& h : kHostile)
    {
        reports.push_back(report::jsonReport(fixtures::runWithText(h.text)));
    }
    schemacheck::expectValidReports(reports);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileText, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
