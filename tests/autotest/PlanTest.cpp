// Test plans: the built-in plan, what a valid plan may leave out, and every kind of fault a
// plan file can carry, each refused with the path of its field.
#include "autotest/Plan.h"
#include "autotest/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

namespace
{

using autotest::parsePlan;
using autotest::StepKind;
using nlohmann::json;

json defaultJson()
{
    return json::parse(autotest::defaultPlanText());
}

bool mentions(const std::vector<std::string>& errors, const std::string& text)
{
    for (const std::string& e : errors)
        if (e.find(text) != std::string::npos)
            return true;
    return false;
}

std::string all(const std::vector<std::string>& errors)
{
    std::string s;
    for (const std::string& e : errors)
        s += e + "\n";
    return s;
}

TEST(Plan, DefaultPlanIsValidAndCoversTheAdapter)
{
    const auto p = parsePlan(autotest::defaultPlanText());
    ASSERT_TRUE(p.plan) << all(p.errors);
    const autotest::Plan& plan = *p.plan;
    EXPECT_EQ(plan.name, "Standardní adaptér");
    EXPECT_EQ(plan.modules, (std::vector<std::string>{"VORN-7240", "VORN-7241"}));
    ASSERT_EQ(plan.steps.size(), 7u);
    std::vector<StepKind> kinds;
    for (const auto& s : plan.steps)
        kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<StepKind>{StepKind::Identification, StepKind::AnalogInput,
                                            StepKind::AnalogInput, StepKind::AnalogLoopback,
                                            StepKind::AnalogLoopback, StepKind::DigitalLoopback,
                                            StepKind::Xdin}));
    const auto& aout1 = std::get<autotest::AnalogLoopbackStep>(plan.steps[4].body);
    EXPECT_EQ(aout1.output, 1);
    EXPECT_EQ(aout1.input, 3);
    const auto& dio = std::get<autotest::DigitalLoopbackStep>(plan.steps[5].body);
    ASSERT_EQ(dio.patterns.size(), 18u); // walking one, walking zero, 0x00, 0xFF
    EXPECT_EQ(dio.patterns[0], 0x01);
    EXPECT_EQ(dio.patterns[7], 0x80);
    EXPECT_EQ(dio.patterns[8], 0xFE);
    EXPECT_EQ(dio.patterns[16], 0x00);
    EXPECT_EQ(dio.patterns[17], 0xFF);
    EXPECT_FALSE(std::get<autotest::XdinStep>(plan.steps[6].body).expected);
    EXPECT_EQ(autotest::defaultPlan().hash, plan.hash);
}

// The plans' documentation shows the built-in plan; the two must not drift apart.
TEST(Plan, DocumentationQuotesTheBuiltInPlan)
{
    std::ifstream file(VORN_PLANS_DOC);
    ASSERT_TRUE(file) << VORN_PLANS_DOC;
    std::stringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    const auto intro = doc.find("The built-in plan for the standard adapter");
    ASSERT_NE(intro, std::string::npos);
    const auto begin = doc.find("```json\n", intro);
    ASSERT_NE(begin, std::string::npos);
    const auto end = doc.find("```", begin + 8);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(doc.substr(begin + 8, end - begin - 8), autotest::defaultPlanText());
}

TEST(Plan, LeftOutFieldsTakeTheirDefaults)
{
    const auto p = parsePlan(R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
        "steps": [
          {"id": "a", "kind": "analog_input", "input": 5, "expected_v": 1.5, "tolerance_v": 0.1},
          {"id": "b", "kind": "analog_loopback", "output": 1, "input": 3, "levels_v": [2],
           "tolerance_v": 0.05, "range_v": 2.5, "resolution_bits": 24},
          {"id": "c", "kind": "digital_loopback", "patterns": ["0x5a", 7, "all_high"]},
          {"id": "d", "kind": "xdin", "expected": 1},
          {"id": "e", "kind": "identification"}]})");
    ASSERT_TRUE(p.plan) << all(p.errors);
    const auto& steps = p.plan->steps;
    const auto& a = std::get<autotest::AnalogInputStep>(steps[0].body);
    EXPECT_EQ(a.analog.rangeCode, 1);
    EXPECT_EQ(a.analog.fullScaleV, 10.0);
    EXPECT_FALSE(a.analog.resolution24);
    EXPECT_EQ(a.analog.settleMs, 10u);
    EXPECT_EQ(a.analog.samples, 10u);
    EXPECT_FALSE(a.analog.maxNoiseV);
    EXPECT_EQ(steps[0].title, "AIN5 na +1.500 V");
    const auto& b = std::get<autotest::AnalogLoopbackStep>(steps[1].body);
    EXPECT_EQ(b.analog.rangeCode, 3);
    EXPECT_TRUE(b.analog.resolution24);
    EXPECT_EQ(std::get<autotest::DigitalLoopbackStep>(steps[2].body).patterns,
              (std::vector<std::uint8_t>{0x5A, 7, 0xFF}));
    EXPECT_EQ(std::get<autotest::XdinStep>(steps[3].body).expected, 1);
    const auto& e = std::get<autotest::IdentificationStep>(steps[4].body);
    EXPECT_TRUE(e.serialRequired);
    EXPECT_FALSE(e.running);
    EXPECT_EQ(e.flagsMask, 0);
}

TEST(Plan, HashFollowsTheContentNotTheLayout)
{
    const json doc = defaultJson();
    const auto original = parsePlan(autotest::defaultPlanText());
    const auto compact = parsePlan(doc.dump());
    const auto indented = parsePlan(doc.dump(8));
    ASSERT_TRUE(original.plan && compact.plan && indented.plan);
    EXPECT_EQ(original.plan->hash.size(), 64u);
    EXPECT_EQ(original.plan->hash, autotest::sha256Hex(doc.dump()));
    EXPECT_EQ(compact.plan->hash, original.plan->hash);
    EXPECT_EQ(indented.plan->hash, original.plan->hash);

    json changed = doc;
    changed["steps"][1]["tolerance_v"] = 0.011;
    const auto other = parsePlan(changed.dump());
    ASSERT_TRUE(other.plan);
    EXPECT_NE(other.plan->hash, original.plan->hash);
}

// One fault put into the default plan, and the text that must name it.
struct Fault
{
    const char* what;
    std::function<void(json&)> put;
    const char* error;
};

const Fault kFaults[] = {
    {"unknown top key", [](json& j) { j["nmae"] = "x"; }, "nmae: unknown key"},
    {"unknown step key", [](json& j) { j["steps"][1]["tolerence_v"] = 0.1; },
     "steps[1].tolerence_v: unknown key"},
    {"key of another kind", [](json& j) { j["steps"][1]["levels_v"] = {1.0}; },
     "steps[1].levels_v: unknown key"},
    {"missing name", [](json& j) { j.erase("name"); }, "name: missing"},
    {"empty name", [](json& j) { j["name"] = ""; }, "name: must hold 1 to 200 bytes"},
    {"version", [](json& j) { j["version"] = 2; }, "version: must be 1"},
    {"not an object", [](json& j) { j = json::array(); }, "plan: must be an object, not an array"},
    {"modules", [](json& j) { j["modules"] = {"VORN-7242"}; },
     "modules[0]: must be \"VORN-7240\" or \"VORN-7241\""},
    {"modules twice",
     [](json& j) {
         j["modules"] = {"VORN-7241", "VORN-7241"};
     },
     "modules[1]: names VORN-7241 twice"},
    {"no steps", [](json& j) { j["steps"] = json::array(); }, "steps: must be an array of 1 to"},
    {"step not an object", [](json& j) { j["steps"][2] = 5; },
     "steps[2]: must be an object, not an integer"},
    {"unknown kind", [](json& j) { j["steps"][2]["kind"] = "analog_outptu"; },
     "steps[2].kind: unknown step kind \"analog_outptu\""},
    {"missing kind", [](json& j) { j["steps"][2].erase("kind"); }, "steps[2].kind: missing"},
    {"duplicate id", [](json& j) { j["steps"][2]["id"] = "ain0-ground"; },
     "steps[2].id: \"ain0-ground\" is already the id of an earlier step"},
    {"bad id", [](json& j) { j["steps"][2]["id"] = "a b"; }, "steps[2].id: must be 1 to 64"},
    {"wrong type", [](json& j) { j["steps"][1]["samples"] = "20"; },
     "steps[1].samples: must be a whole number, not a string"},
    {"fraction", [](json& j) { j["steps"][1]["samples"] = 20.5; },
     "steps[1].samples: must be a whole number, not a number with a fraction"},
    {"negative samples", [](json& j) { j["steps"][1]["samples"] = -5; },
     "steps[1].samples: must be 1 to 1000, not -5"},
    {"zero samples", [](json& j) { j["steps"][3]["samples"] = 0; },
     "steps[3].samples: must be 1 to 1000, not 0"},
    {"huge samples", [](json& j) { j["steps"][3]["samples"] = 18446744073709551615ull; },
     "steps[3].samples: must be 1 to 1000, not 18446744073709551615"},
    {"absurd settle time", [](json& j) { j["steps"][3]["settle_ms"] = 600000; },
     "steps[3].settle_ms: must be 0 to 10000, not 600000"},
    {"negative settle time", [](json& j) { j["steps"][5]["settle_ms"] = -1; },
     "steps[5].settle_ms: must be 0 to 10000, not -1"},
    {"negative tolerance", [](json& j) { j["steps"][1]["tolerance_v"] = -0.01; },
     "steps[1].tolerance_v: must be greater than 0, not -0.01"},
    {"tolerance as wide as the range", [](json& j) { j["steps"][3]["tolerance_v"] = 10; },
     "steps[3].tolerance_v: must be below the range's full scale 10 V"},
    {"missing tolerance", [](json& j) { j["steps"][3].erase("tolerance_v"); },
     "steps[3].tolerance_v: missing"},
    {"noise limit zero", [](json& j) { j["steps"][2]["max_noise_v"] = 0; },
     "steps[2].max_noise_v: must be greater than 0"},
    {"noise of one sample", [](json& j) { j["steps"][2]["samples"] = 1; },
     "steps[2].samples: must be at least 2 when max_noise_v is set"},
    {"range", [](json& j) { j["steps"][1]["range_v"] = 3; },
     "steps[1].range_v: must be one of 10, 5, 2.5"},
    {"resolution", [](json& j) { j["steps"][1]["resolution_bits"] = 12; },
     "steps[1].resolution_bits: must be 16 or 24, not 12"},
    {"input channel", [](json& j) { j["steps"][1]["input"] = 16; },
     "steps[1].input: must be 0 to 15, not 16"},
    {"negative input", [](json& j) { j["steps"][3]["input"] = -1; },
     "steps[3].input: must be 0 to 15, not -1"},
    {"output channel", [](json& j) { j["steps"][3]["output"] = 2; },
     "steps[3].output: must be 0 to 1, not 2"},
    {"level beyond the outputs",
     [](json& j) {
         j["steps"][4]["levels_v"] = {0.0, 12.5};
     },
     "steps[4].levels_v[1]: 12.5 V is outside the outputs' span"},
    {"level beyond the input range",
     [](json& j)
     {
         j["steps"][3]["range_v"] = 2.5;
         j["steps"][3]["tolerance_v"] = 0.01;
     },
     "steps[3].levels_v[0]: -5 V is outside the input range +-2.5 V"},
    {"no levels", [](json& j) { j["steps"][3]["levels_v"] = json::array(); },
     "steps[3].levels_v: must be an array of 1 to"},
    {"level not a number",
     [](json& j) {
         j["steps"][3]["levels_v"] = {0, "5"};
     },
     "steps[3].levels_v[1]: must be a number, not a string"},
    {"expected beyond the range", [](json& j) { j["steps"][1]["expected_v"] = -11; },
     "steps[1].expected_v: -11 V is outside the input range +-10 V"},
    {"flags outside their mask", [](json& j) { j["steps"][0]["flags_expected"] = 3; },
     "steps[0].flags_expected: sets flags that flags_mask does not judge"},
    {"init status", [](json& j) { j["steps"][0]["init_status"] = 4; },
     "steps[0].init_status: must be 0 to 3, not 4"},
    {"boolean as number", [](json& j) { j["steps"][0]["running"] = 1; },
     "steps[0].running: must be true or false, not an integer"},
    {"pattern", [](json& j) { j["steps"][5]["patterns"] = {"walking_two"}; },
     "steps[5].patterns[0]: unknown pattern \"walking_two\""},
    {"pattern value", [](json& j) { j["steps"][5]["patterns"] = {256}; },
     "steps[5].patterns[0]: must be 0 to 255, not 256"},
    {"xdin expected", [](json& j) { j["steps"][6]["expected"] = 2; },
     "steps[6].expected: must be 0 to 1, not 2"},
    {"outputs on a VORN-7240 plan", [](json& j) { j["modules"] = {"VORN-7240"}; },
     "steps[3].output: the plan is for the VORN-7240 only, which has no analog outputs"},
};

TEST(Plan, FaultsAreRefusedNamingTheirField)
{
    for (const Fault& f : kFaults)
    {
        SCOPED_TRACE(f.what);
        json doc = defaultJson();
        f.put(doc);
        const auto p = parsePlan(doc.dump());
        EXPECT_FALSE(p.plan);
        EXPECT_TRUE(mentions(p.errors, f.error)) << "errors:\n" << all(p.errors);
    }
}

TEST(Plan, EveryFaultIsReportedNotOnlyTheFirst)
{
    json doc = defaultJson();
    doc["steps"][1]["samples"] = -1;
    doc["steps"][2]["id"] = "ain0-ground"; // a step with faults of its own is still compared
    doc["steps"][2]["input"] = 99;
    doc["steps"][4]["output"] = 7;
    doc["extra"] = true;
    const auto p = parsePlan(doc.dump());
    EXPECT_FALSE(p.plan);
    EXPECT_TRUE(mentions(p.errors, "steps[1].samples"));
    EXPECT_TRUE(mentions(p.errors, "steps[2].id: \"ain0-ground\" is already"));
    EXPECT_TRUE(mentions(p.errors, "steps[2].input"));
    EXPECT_TRUE(mentions(p.errors, "steps[4].output: must be 0 to 1"));
    EXPECT_TRUE(mentions(p.errors, "extra: unknown key"));
    EXPECT_EQ(p.errors.size(), 5u) << all(p.errors);
}

// Faults only the text shows: broken JSON, a key given twice, numbers beyond double.
TEST(Plan, TextFaults)
{
    struct Text
    {
        const char* text;
        const char* error;
    };
    const Text cases[] = {
        {R"({"version": 1, "name": "x",)", "plan: parse error at line 1"},
        {"", "plan: parse error"},
        {R"({"version": 1, "name": "a", "name": "b", "modules": ["VORN-7241"],
            "steps": [{"id": "x", "kind": "xdin"}]})",
         "name: key given twice"},
        {R"({"version": 1, "name": "a", "modules": ["VORN-7241"],
            "steps": [{"id": "x", "kind": "xdin"},
                      {"id": "y", "kind": "analog_input", "input": 0, "expected_v": 0,
                       "tolerance_v": 0.1, "tolerance_v": 0.2}]})",
         "steps[1].tolerance_v: key given twice"},
        {R"({"version": 1, "name": "a", "modules": ["VORN-7241"],
            "steps": [{"id": "y", "kind": "analog_input", "input": 0, "expected_v": 1e400,
                       "tolerance_v": 0.1}]})",
         "plan: number overflow parsing '1e400'"},
        {"[1, 2]", "plan: must be an object"},
        {"{\"name\": \"\xFF\"}", "plan: parse error"},
    };
    for (const Text& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto p = parsePlan(c.text);
        EXPECT_FALSE(p.plan);
        EXPECT_TRUE(mentions(p.errors, c.error)) << "errors:\n" << all(p.errors);
    }
}

TEST(Plan, LargerThanAPageOfTextIsNotRead)
{
    const std::string text = R"({"name": ")" + std::string(1 << 20, 'x') + R"("})";
    const auto p = parsePlan(text);
    EXPECT_FALSE(p.plan);
    EXPECT_EQ(p.errors, (std::vector<std::string>{"plan: larger than 1 MiB; not a test plan"}));
}

std::string nested(std::size_t depth, const std::string& inside = "1")
{
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

std::string nestedObjects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"x": )";
    return text + "1" + std::string(depth, '}');
}

// A plan has four levels of brackets (the plan, its steps, a step, a list of levels or
// patterns); a deeper file is refused while it is parsed, with the place where it goes too deep.
// 200,000 levels overflowed the stack of the message that printed the value.
TEST(Plan, NestingDeeperThanAPlanIsRefusedWhileParsing)
{
    struct Deep
    {
        const char* what;
        std::string text;
        const char* error;
    };
    const Deep cases[] = {
        {"200,000 levels", R"({"version": )" + nested(200000) + "}",
         "version[0][0][0]: nested deeper than a plan goes (at most 4 levels of brackets)"},
        {"objects", nestedObjects(100000), "x.x.x.x: nested deeper than a plan goes"},
        {"one level too many", R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [{"id": "a", "kind": "analog_loopback", "output": 0, "input": 2,
                       "tolerance_v": 0.1, "levels_v": [[1]]}]})",
         "steps[0].levels_v[0]: nested deeper than a plan goes"},
        {"a whole plan inside an array", "[" + std::string(autotest::defaultPlanText()) + "]",
         "[0].steps[3].levels_v: nested deeper than a plan goes"},
    };
    for (const Deep& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto p = parsePlan(c.text);
        EXPECT_FALSE(p.plan);
        ASSERT_EQ(p.errors.size(), 1u) << all(p.errors);
        EXPECT_EQ(p.errors[0].rfind(c.error, 0), 0u) << p.errors[0];
    }
}

// Whatever the file holds, a message quotes a bounded part of it: the value's type and a short
// preview, a key or a name cut short.
TEST(Plan, MessagesQuoteABoundedPartOfTheFile)
{
    const std::string longText(100000, 'w');
    json bigArray = json::array();
    for (int i = 0; i < 5000; ++i)
        bigArray.push_back(i);
    const Fault cases[] = {
        {"version as a long array", [&](json& j) { j["version"] = bigArray; },
         "version: must be 1 (the plan format this program reads), not an array [0,1,2,3,4,5,6,"},
        {"version as a long string", [&](json& j) { j["version"] = longText; },
         "version: must be 1 (the plan format this program reads), not a string \"www"},
        {"version as an object",
         [&](json& j) {
             j["version"] = {{"a", {{"b", bigArray}}}};
         },
         "not an object {\"a\":{\"b\":[0,1,2,"},
        {"module type", [&](json& j) { j["modules"] = {longText}; },
         "modules[0]: must be \"VORN-7240\" or \"VORN-7241\", not a string \"www"},
        {"unknown key", [&](json& j) { j[longText] = 1; }, "wwwwwwwwww\xE2\x80\xA6: unknown key"},
        {"unknown step kind", [&](json& j) { j["steps"][2]["kind"] = longText; },
         "steps[2].kind: unknown step kind \"www"},
        {"pattern", [&](json& j) { j["steps"][5]["patterns"] = {longText}; },
         "steps[5].patterns[0]: unknown pattern \"www"},
        {"duplicate id", [&](json& j) { j["steps"][1]["id"] = j["steps"][2]["id"] = longText; },
         "steps[2].id: \"www"},
    };
    for (const Fault& f : cases)
    {
        SCOPED_TRACE(f.what);
        json doc = defaultJson();
        f.put(doc);
        const auto p = parsePlan(doc.dump());
        EXPECT_FALSE(p.plan);
        EXPECT_TRUE(mentions(p.errors, f.error)) << "errors:\n" << all(p.errors);
        for (const std::string& e : p.errors)
            EXPECT_LE(e.size(), 300u) << e.substr(0, 300);
    }

    // A key given twice, quoted in its path.
    const std::string twice = R"({")" + longText + R"(": 1, ")" + longText + R"(": 2})";
    const auto p = parsePlan(twice);
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(p.errors[0], std::string(40, 'w') + "\xE2\x80\xA6: key given twice");
}

// Past a hundred faults only their number is told.
TEST(Plan, AFloodOfFaultsIsCounted)
{
    json doc = defaultJson();
    for (int i = 0; i < 5000; ++i)
        doc["extra" + std::to_string(i)] = i;
    const auto p = parsePlan(doc.dump());
    EXPECT_FALSE(p.plan);
    ASSERT_EQ(p.errors.size(), 101u);
    EXPECT_EQ(p.errors.back(), "plan: 4900 more faults not listed");
}

} // namespace
