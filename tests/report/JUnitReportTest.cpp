/*
 * Builds the JUnit XML report from fixture runs, parses it back and checks what a CI system reads:
 * the totals, one case per step with its outcome element, the messages and the run's properties.
 * The parameterized test compares the report with the steps of the run it was made from and with
 * totals written down by hand, so a miscount and a wrong mapping of verdicts both show. The later
 * tests look at the texts, and at the cases a run adds after its steps when the run itself went
 * wrong.
 */
#include "XmlDoc.h"
#include "report/Report.h"
#include "support/RunFixtures.h"

#include <gtest/gtest.h>

namespace
{

using autotest::Verdict;
using xmlcheck::Doc;

// Kept as text because they are compared with attributes as written. An attribute that is missing
// differs from any text, so a total left out fails even where "0" is expected.
struct Counts
{
    std::string tests, failures, errors, skipped;
};

struct JUnitCase
{
    const char* name;
    autotest::RunResult (*make)();
    Counts counts;
};

// The outcome element a case must carry for its step's verdict ("" for none).
std::string outcomeOf(Verdict v)
{
    // Passed and informative steps carry no outcome element, which JUnit readers take as success.
    // A step that was not judged counts as skipped and not as passed.
    switch (v)
    {
    case Verdict::Fail:
        return "failure";
    case Verdict::Error:
        return "error";
    case Verdict::Skip:
    case Verdict::NotJudged:
        return "skipped";
    case Verdict::Pass:
    case Verdict::Info:
        break;
    }
    return "";
}

class JUnitRuns : public testing::TestWithParam<JUnitCase>
{
};

// One test case per step, each with the element a CI system counts, and totals that agree.
TEST_P(JUnitRuns, OneCasePerStepWithItsOutcome)
{
    const autotest::RunResult run = GetParam().make();
    const Doc doc(report::junitReport(run));
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(Doc::nameOf(doc.root()), "testsuites");
    const auto suites = doc.elements("testsuite");
    ASSERT_EQ(suites.size(), 1u);

    const Counts& c = GetParam().counts;
    // There is only one suite, so the totals of the root and of the suite must be the same.
    for (xmlNode* totals : {doc.root(), suites[0]})
    {
        EXPECT_EQ(Doc::attribute(totals, "tests"), c.tests);
        EXPECT_EQ(Doc::attribute(totals, "failures"), c.failures);
        EXPECT_EQ(Doc::attribute(totals, "errors"), c.errors);
        EXPECT_EQ(Doc::attribute(totals, "skipped"), c.skipped);
    }
    EXPECT_EQ(Doc::attribute(suites[0], "timestamp"), "2026-12-17T05:19:36");
    EXPECT_EQ(Doc::attribute(suites[0], "hostname"), "zkusebna-3");

    const auto cases = Doc::children(suites[0], "testcase");
    ASSERT_EQ(cases.size(), std::stoul(c.tests));
    // Goes by the steps and not by the cases: cases about the run itself follow the steps and have
    // no step to compare with.
    for (std::size_t i = 0; i < run.steps.size(); ++i)
    {
        const auto& step = run.steps[i];
        SCOPED_TRACE(step.id);
        EXPECT_EQ(Doc::attribute(cases[i], "name"), step.id + " - " + step.title);
        EXPECT_EQ(Doc::attribute(cases[i], "classname"), "vorn7240." + step.kind);
        // Collects what the case holds besides its log output. Comparing the whole list rejects a
        // second outcome element as well as a wrong one.
        const auto outcomes = [&]
        {
            std::vector<std::string> names;
            for (xmlNode* n : Doc::children(cases[i]))
            {
                if (Doc::nameOf(n) != "system-out")
                {
                    names.push_back(Doc::nameOf(n));
                }
            }
            return names;
        }();
        const std::string expected = outcomeOf(step.verdict);
        EXPECT_EQ(outcomes, expected.empty() ? std::vector<std::string>{} : std::vector{expected});
    }
}

// The numbers are tests, failures, errors and skipped. Cases for the run itself are counted in
// tests: the safe_state run has 5 steps and one case more, so 6 tests and 1 error, though no step
// of it failed.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, JUnitRuns,
    testing::Values(JUnitCase{"healthy", fixtures::healthyRun, {"5", "0", "0", "0"}},
                    JUnitCase{"fail", fixtures::failRun, {"5", "1", "0", "0"}},
                    JUnitCase{"error", fixtures::errorRun, {"2", "0", "1", "0"}},
                    JUnitCase{"skip", fixtures::vorn7240Run, {"5", "0", "0", "1"}},
                    // the cancel is one more error case
                    JUnitCase{"cancelled", fixtures::cancelledRun, {"4", "0", "1", "0"}},
                    // nothing judged is one more failure, a module left unsafe one more error
                    JUnitCase{"not_judged", fixtures::notJudgedRun, {"3", "1", "0", "1"}},
                    JUnitCase{"safe_state", fixtures::safeStateFailedRun, {"6", "0", "1", "0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JUnitReport, FailureAndErrorCarryTheirMessages)
{
    const Doc fail(report::junitReport(fixtures::failRun()));
    ASSERT_TRUE(fail.ok());
    const auto failures = fail.elements("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(Doc::attribute(failures[0], "message"), "DIN neodpovídá DOUT");
    // The type is the verdict's English word, which does not change with the language of the
    // message.
    EXPECT_EQ(Doc::attribute(failures[0], "type"), "FAIL");
    // The body lists the measurements with limits, so the log alone shows what was wrong.
    EXPECT_NE(Doc::text(failures[0]).find("DIN při DOUT = 0x08 [dio.p08]: 0x00 (meze = 0x08) FAIL"),
              std::string::npos)
        << Doc::text(failures[0]);

    const Doc error(report::junitReport(fixtures::errorRun()));
    ASSERT_TRUE(error.ok());
    const auto errors = error.elements("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Doc::attribute(errors[0], "message"), "Device response timeout");
    // A value that could not be measured is written as a dash, but its limits are still given.
    // Numbers here have a decimal point, unlike the comma of the HTML page.
    EXPECT_NE(Doc::text(errors[0]).find("AIN2 při AOUT0 = -5.000 V [aout0_ain2.m5v000.mean]: — "
                                        "(meze -5.05 … -4.95 V) ERROR"),
              std::string::npos)
        << Doc::text(errors[0]);

    const Doc skip(report::junitReport(fixtures::vorn7240Run()));
    ASSERT_TRUE(skip.ok());
    const auto skipped = skip.elements("skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(Doc::attribute(skipped[0], "message"), "VORN-7240 nemá analogové výstupy");
}

// A failing step without its own text still says which value was out of its limits.
TEST(JUnitReport, FailureWithoutMessageNamesTheValue)
{
    autotest::RunResult run = fixtures::failRun();
    // The fourth step is the one that fails in this fixture. With its message gone, the report has
    // to make one up from the measurements.
    run.steps[3].message.clear();
    const Doc doc(report::junitReport(run));
    ASSERT_TRUE(doc.ok());
    const auto failures = doc.elements("failure");
    ASSERT_EQ(failures.size(), 1u);
    // Compared whole, so both failing values must be named, in order and parted by "; ". They show
    // the same fault: 0x00 for 0x08 and 0xF7 for 0xFF both lack the bit 0x08.
    EXPECT_EQ(Doc::attribute(failures[0], "message"),
              "DIN při DOUT = 0x08 [dio.p08]: 0x00 (meze = 0x08) FAIL; "
              "DIN při DOUT = 0xFF [dio.pff]: 0xF7 (meze = 0xFF) FAIL");
}

TEST(JUnitReport, PropertiesNameTheModuleAndRun)
{
    const Doc doc(report::junitReport(fixtures::healthyRun()));
    ASSERT_TRUE(doc.ok());
    std::map<std::string, std::string> properties;
    for (xmlNode* p : doc.elements("property"))
    {
        properties[*Doc::attribute(p, "name")] = *Doc::attribute(p, "value");
    }
    // Tools read these, so the verdict is the English word here, where the page for people says
    // VYHOVUJE.
    EXPECT_EQ(properties["verdict"], "PASS");
    // The serial number comes without its padding, while the type on the next line keeps its 16
    // characters.
    EXPECT_EQ(properties["module.serial"], "312345");
    EXPECT_EQ(properties["module.type"], "VORN-7241       ");
    EXPECT_EQ(properties["operator"], "Jana Nováková");
    EXPECT_EQ(properties["plan.hash"], fixtures::healthyRun().planHash);
    EXPECT_EQ(properties["tool_version"], "1.0.0");
    EXPECT_EQ(properties["run_uuid"], "3f0c9a52-7d1e-4b6a-9c2d-5e8f1a7b3c40");
    EXPECT_EQ(properties["station"], "zkusebna-3");
    EXPECT_EQ(properties["fixture"], "ADAPTER-STD-07");
    EXPECT_EQ(properties["lot"], "Z-2026-0412");
    EXPECT_EQ(properties["attempt"], "2");
    EXPECT_EQ(properties["d2xx_version"], "1.4.27");
    EXPECT_EQ(properties["safe_state"], "true");
    EXPECT_EQ(properties["safe_state.failure"], "");
    EXPECT_EQ(properties["link_failure"], "");
}

// The run's own outcomes, as cases after the steps: what a line system shows for a run that
// judged nothing and for a module that was not left safe.
TEST(JUnitReport, RunOutcomesHaveTheirOwnCases)
{
    // The message is only a part of the expected text and is searched for; name, element and type
    // must match in full.
    const struct
    {
        autotest::RunResult (*make)();
        const char* name;
        const char* element;
        const char* type;
        const char* message;
    } cases[] = {
        {fixtures::notJudgedRun, "not-judged", "failure", "NOT_JUDGED", "Nic nebylo posouzeno"},
        {fixtures::safeStateFailedRun, "safe-state", "error", "SAFE_STATE",
         "bezpečného stavu: Device response timeout"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Doc doc(report::junitReport(c.make()));
        ASSERT_TRUE(doc.ok());
        const auto all = doc.elements("testcase");
        ASSERT_FALSE(all.empty());
        // The run's own case has to be the last one, after the steps, so that the position of a
        // step still finds its case.
        EXPECT_EQ(Doc::attribute(all.back(), "name"), c.name);
        const auto outcome = Doc::children(all.back(), c.element);
        ASSERT_EQ(outcome.size(), 1u);
        EXPECT_EQ(Doc::attribute(outcome[0], "type"), c.type);
        EXPECT_NE(Doc::attribute(outcome[0], "message")->find(c.message), std::string::npos);
    }
}

} // namespace
