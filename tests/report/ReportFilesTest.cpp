#include "report/Report.h"
#include "support/RunFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using report::Format;

struct NameCase
{
    std::string serial;
    std::string expected;
};

TEST(ReportFiles, SerialKeepsOnlySafeCharacters)
{
    const std::vector<NameCase> cases = {
        {"312345", "312345"},
        {"312/../../xA", "312_xA"},
        {"../../etc/passwd", "etc_passwd"},
        {"..", "bez-cisla"},
        {"", "bez-cisla"},
        {"   ", "bez-cisla"},
        {".hidden", "hidden"},
        {"a\\b:c*d?e|f\"g<h>", "a_b_c_d_e_f_g_h"},
        {std::string("12\0"
                     "34",
                     5),
         "12_34"},
        {"--rm -rf", "rm_-rf"},
        {"Výrobní č. 5", "V_robn_5"},
        {"CON", "_CON"},
        {"com1", "_com1"},
        {"LPT9", "_LPT9"},
        {"nul", "_nul"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {std::string(100, 'A'), std::string(32, 'A')},
        {std::string(31, 'A') + "/B", std::string(31, 'A')},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(report::fileNameSerial(c.serial), c.expected) << "serial: " << c.serial;
    }
}

TEST(ReportFiles, StemNamesModuleTimeAndVerdict)
{
    EXPECT_EQ(report::reportStem(fixtures::healthyRun()), "312345_20261217T051936Z_PASS");
    EXPECT_EQ(report::reportStem(fixtures::failRun()), "312345_20261217T051936Z_FAIL");
    EXPECT_EQ(report::reportStem(fixtures::errorRun()), "312345_20261217T051936Z_ERROR");
    EXPECT_EQ(report::reportStem(fixtures::cancelledRun()), "312345_20261217T051936Z_CANCELLED");

    autotest::RunResult blank = fixtures::healthyRun();
    blank.module.serial = std::string(16, ' ');
    EXPECT_EQ(report::reportStem(blank), "312345A_20261217T051936Z_PASS"); // the USB serial
    blank.module.usbSerial.clear();
    EXPECT_EQ(report::reportStem(blank), "bez-cisla_20261217T051936Z_PASS");
}

class ReportFolder : public testing::Test
{
protected:
    std::filesystem::path at(const std::string& name) const { return folder.path() / name; }
    static void put(const std::filesystem::path& p, const std::string& content)
    {
        std::ofstream(p, std::ios::binary) << content;
    }

    testfs::TempFolder folder;
    const std::string stem = "312345_20261217T051936Z_FAIL";
    const std::vector<Format> both{Format::Html, Format::Json};
};

TEST_F(ReportFolder, WritesEveryFormatUnderOneName)
{
    const std::vector all{Format::Html, Format::Json, Format::JUnit, Format::Json};
    const auto written = report::writeReports(folder.path(), fixtures::failRun(), all);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(written.paths,
              (std::vector{at(stem + ".html"), at(stem + ".json"), at(stem + ".junit.xml")}));
    EXPECT_EQ(testfs::contentOf(at(stem + ".json")), report::jsonReport(fixtures::failRun()));
    EXPECT_EQ(testfs::contentOf(at(stem + ".junit.xml")), report::junitReport(fixtures::failRun()));
}

// The same module, start second and verdict again (a repeated run, a clock that was set back):
// the first protocol stays as it was and the second gets the next suffix.
TEST_F(ReportFolder, NeverOverwrites)
{
    autotest::RunResult second = fixtures::failRun();
    second.operatorName = "Petr Svoboda";
    ASSERT_TRUE(report::writeReports(folder.path(), fixtures::failRun(), both).ok());
    const auto again = report::writeReports(folder.path(), second, both);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.paths, (std::vector{at(stem + "-2.html"), at(stem + "-2.json")}));
    EXPECT_EQ(testfs::contentOf(at(stem + ".html")), report::htmlReport(fixtures::failRun()));
    EXPECT_EQ(testfs::contentOf(at(stem + "-2.html")), report::htmlReport(second));
}

// One name of the pair is taken (by hand, by another program): both files move on to the next
// suffix together, the stranger is untouched, and no half pair is left behind.
TEST_F(ReportFolder, OneTakenNameMovesThePair)
{
    put(at(stem + ".json"), "keep");
    const auto written = report::writeReports(folder.path(), fixtures::failRun(), both);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(written.paths, (std::vector{at(stem + "-2.html"), at(stem + "-2.json")}));
    EXPECT_EQ(testfs::contentOf(at(stem + ".json")), "keep");
    EXPECT_EQ(folder.everything(), (std::set<std::string>{"reports", "reports/" + stem + ".json",
                                                          "reports/" + stem + "-2.html",
                                                          "reports/" + stem + "-2.json"}));
}

// A link planted under the report's name is not written through.
TEST_F(ReportFolder, DoesNotFollowAPlantedLink)
{
    const auto victim = folder.parent() / "victim.txt";
    put(victim, "victim");
    std::filesystem::create_symlink(victim, at(stem + ".html"));
    const auto dangling = folder.parent() / "not-there.txt";
    std::filesystem::create_symlink(dangling, at(stem + "-2.html"));

    const auto written = report::writeReports(folder.path(), fixtures::failRun(), both);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(written.paths.front(), at(stem + "-3.html"));
    EXPECT_EQ(testfs::contentOf(victim), "victim");
    EXPECT_FALSE(std::filesystem::exists(dangling));
}

TEST_F(ReportFolder, GivesUpAfterTheLastSuffix)
{
    put(at(stem + ".html"), "");
    for (int i = 2; i <= 999; ++i)
    {
        put(at(stem + "-" + std::to_string(i) + ".html"), "");
    }
    const auto written = report::writeReports(folder.path(), fixtures::failRun(), both);
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.paths.empty());
    EXPECT_NE(written.error.find("999"), std::string::npos) << written.error;
    EXPECT_FALSE(std::filesystem::exists(at(stem + ".json")));
}

TEST_F(ReportFolder, FailuresComeBackAsText)
{
    put(at("file"), "x");
    // A folder that cannot be made: a file stands where it would go.
    auto written = report::writeReports(at("file") / "sub", fixtures::failRun(), both);
    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.error.find("Adresář pro protokoly nelze vytvořit"), std::string::npos)
        << written.error;
    EXPECT_TRUE(written.paths.empty());

    written = report::writeReports(folder.path(), fixtures::failRun(), {});
    EXPECT_FALSE(written.ok());

    written = report::writeReportFile(at("missing") / "r.xml", fixtures::failRun(), Format::JUnit);
    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.error.find("Protokol nelze vytvořit"), std::string::npos) << written.error;
}

// A file the user named is written once; naming it again is refused, the first one kept.
TEST_F(ReportFolder, NamedFileIsNotReplaced)
{
    const auto path = at("line.xml");
    auto written = report::writeReportFile(path, fixtures::failRun(), Format::JUnit);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(testfs::contentOf(path), report::junitReport(fixtures::failRun()));

    written = report::writeReportFile(path, fixtures::healthyRun(), Format::JUnit);
    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.error.find("už existuje"), std::string::npos) << written.error;
    EXPECT_EQ(testfs::contentOf(path), report::junitReport(fixtures::failRun()));
}

} // namespace
