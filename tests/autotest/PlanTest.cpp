// Test plans: the built-in plan, what a valid plan may leave out, and every kind of fault a
// plan file can carry, each refused with the path of its field.
#include "autotest/Plan.h"
#include "autotest/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace
{

using autotest::parsePlan;
using autotest::StepKind;
using nlohmann::json;

// Each call parses the text anew, so a test may change its copy without touching another's.
json defaultJson()
{
    return json::parse(autotest::defaultPlanText());
}

// A match anywhere in any message is enough: the expected texts may stop short of the message's
// end, and the order of the errors does not matter. An empty list mentions nothing.
bool mentions(const std::vector<std::string>& errors, const std::string& text)
{
    for (const std::string& e : errors)
        if (e.find(text) != std::string::npos)
            return true;
    return false;
}

// One error per line, for the output of a failed expectation.
std::string all(const std::vector<std::string>& errors)
{
    std::string s;
    for (const std::string& e : errors)
        s += e + "\n";
    return s;
}

// Binary mode keeps the line endings as they are, since the text is compared byte for byte with
// the built-in one. A file that cannot be opened gives an empty string and no error, so a caller
// that needs the file must check for that.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The order of the steps checked here is relied on further down: the fault table and several tests
// address the default plan's steps by index, such as 1 for ain0-ground, 3 for aout0-ain2, 6 for
// dout-din and 7 for xdin0. A step added in between shifts all of those paths.
TEST(Plan, DefaultPlanIsValidAndCoversTheAdapter)
{
    const auto p = parsePlan(autotest::defaultPlanText());
    // ASSERT, not EXPECT: the plan is dereferenced next, and an empty optional must end the test
    // here with the parser's errors.
    ASSERT_TRUE(p.plan) << all(p.errors);
    const autotest::Plan& plan = *p.plan;
    EXPECT_EQ(plan.name, "Standardní adaptér");
    EXPECT_EQ(plan.modules, (std::vector<std::string>{"VORN-7240", "VORN-7241"}));
    EXPECT_EQ(plan.minCaptureIntervalMs, autotest::kDefaultMinCaptureIntervalMs);
    EXPECT_EQ(plan.text, autotest::defaultPlanText());
    std::vector<std::string> ids;
    for (const auto& s : plan.steps)
        ids.push_back(s.id);
    EXPECT_EQ(
        ids, (std::vector<std::string>{"identification", "ain0-ground", "ain1-ground", "aout0-ain2",
                                       "aout1-ain3", "aout0-ain2-24bit", "dout-din", "xdin0"}));
    // std::get throws when the step is of another kind, which fails the test as well, so the kind
    // needs no check of its own.
    const auto& dio = std::get<autotest::DigitalLoopbackStep>(plan.steps[6].body);
    ASSERT_EQ(dio.patterns.size(), 18u); // walking one, walking zero, 0x00, 0xFF
    // Indices 0 to 7 hold the walking one, 0x01 to 0x80, and 8 to 15 the walking zero, which
    // starts at the complement of 0x01, 0xFE. The two constant patterns close the list at 16 and
    // 17.
    EXPECT_EQ(dio.patterns[0], 0x01);
    EXPECT_EQ(dio.patterns[7], 0x80);
    EXPECT_EQ(dio.patterns[8], 0xFE);
    EXPECT_EQ(dio.patterns[16], 0x00);
    EXPECT_EQ(dio.patterns[17], 0xFF);
    // No expected level: XDIN is recorded in the default plan, not judged.
    EXPECT_FALSE(std::get<autotest::XdinStep>(plan.steps[7].body).expected);
    const auto& bits24 = std::get<autotest::AnalogLoopbackStep>(plan.steps[5].body);
    EXPECT_TRUE(bits24.analog.resolution24);
    // defaultPlan() must give the same content as parsing the default text by hand, which equal
    // hashes show.
    EXPECT_EQ(autotest::defaultPlan().hash, plan.hash);
}

// The defects the levels must show: each output sets every DAC bit whose weight exceeds the
// tolerance once at 0 and once at 1, and the two outputs (and so AIN2 and AIN3) carry different
// voltages at every level, so that a short between them fails.
TEST(Plan, DefaultPlanLevelsShowEveryDacBitAndAShort)
{
    const autotest::Plan plan = autotest::defaultPlan();
    const auto& aout0 = std::get<autotest::AnalogLoopbackStep>(plan.steps[3].body);
    const auto& aout1 = std::get<autotest::AnalogLoopbackStep>(plan.steps[4].body);
    ASSERT_EQ(aout0.output, 0);
    ASSERT_EQ(aout1.output, 1);
    EXPECT_EQ(aout0.input, 2);
    EXPECT_EQ(aout1.input, 3);
    // Level i of one output is compared with level i of the other below, so both lists need the
    // same length.
    ASSERT_EQ(aout0.levelCodes.size(), aout1.levelCodes.size());

    // The outputs span 20 V in 65536 codes, 0.305 mV each; bit n therefore weighs 2^n times that.
    constexpr double kVoltsPerCode = 20.0 / 65536.0;
    for (const auto* step : {&aout0, &aout1})
    {
        ASSERT_EQ(step->levelCodes.size(), step->levelsV.size());
        // Collects the bits that were 1 in at least one level, and seenAt0 those that were 0. The
        // pair 0x5555 and 0xAAAA alone would fill both: each bit is set in one of them and clear
        // in the other.
        unsigned seenAt1 = 0;
        unsigned seenAt0 = 0;
        for (const std::uint16_t code : step->levelCodes)
        {
            seenAt1 |= code;
            // ~ works on an int and sets the bits above the sixteenth too; the cast drops them, so
            // that ~0x5555 counts as 0xAAAA.
            seenAt0 |= static_cast<std::uint16_t>(~code);
        }
        for (int bit = 0; bit < 16; ++bit)
        {
            // With a tolerance of 0.02 V, bit 6 (64 codes, 19.5 mV) would be passed over and bit 7
            // (128 codes, 39 mV) checked. A stuck bit below that shifts the voltage by less than
            // the limits notice.
            if ((1u << bit) * kVoltsPerCode <= step->analog.toleranceV)
                continue; // a bit this small hides inside the tolerance
            SCOPED_TRACE("AOUT" + std::to_string(step->output) + " bit " + std::to_string(bit));
            EXPECT_NE(seenAt1 & (1u << bit), 0u);
            EXPECT_NE(seenAt0 & (1u << bit), 0u);
        }
    }
    // Bit 7 (39 mV) is the lowest the tolerance may hide no more.
    EXPECT_LT(aout0.analog.toleranceV, 128 * kVoltsPerCode);
    // The distance must exceed the sum of both tolerances, not just one: then the two accepted
    // bands do not overlap, and a single voltage on both inputs cannot pass both steps.
    for (std::size_t i = 0; i < aout0.levelsV.size(); ++i)
        EXPECT_GT(std::fabs(aout0.levelsV[i] - aout1.levelsV[i]),
                  aout0.analog.toleranceV + aout1.analog.toleranceV)
            << "level " << i;
}

// The plans in the repository: each one parses, and the built-in ones are the files' text, so
// that neither can change without the other.
TEST(Plan, PlanFilesParseAndTheBuiltInsAreTheirText)
{
    // Three files but two built-in plans: standardni-v1.json is the previous production plan,
    // which only has to stay readable.
    for (const char* name : {"standardni-v1.json", "standardni.json", "uplny.json"})
    {
        SCOPED_TRACE(name);
        const std::string text = readFile(std::string(VORN_PLANS_DIR) + "/" + name);
        // readFile gives an empty text for a file it cannot open; stopping here keeps that from
        // showing up as a parse error.
        ASSERT_FALSE(text.empty());
        const auto p = parsePlan(text);
        EXPECT_TRUE(p.plan) << all(p.errors);
    }
    const auto builtins = autotest::builtinPlans();
    ASSERT_EQ(builtins.size(), 2u);
    // The default plan comes first in the list.
    EXPECT_EQ(builtins[0].key, autotest::kDefaultPlanKey);
    EXPECT_EQ(builtins[0].text, autotest::defaultPlanText());
    for (const autotest::BuiltinPlan& b : builtins)
    {
        SCOPED_TRACE(std::string(b.key));
        // The key is also the file's name without .json, so renaming either one breaks this
        // comparison. The text must agree to the last byte, line endings included.
        EXPECT_EQ(b.text,
                  readFile(std::string(VORN_PLANS_DIR) + "/" + std::string(b.key) + ".json"));
        const auto plan = autotest::builtinPlan(b.key);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->text, b.text);
    }
    // An unknown key gives no plan; it does not fall back to the default one.
    EXPECT_FALSE(autotest::builtinPlan("standard"));
    EXPECT_FALSE(autotest::builtinPlan(""));
}

// The full plan is the production plan and more: its steps unchanged, and a loopback in each
// other input range at a level well inside it.
TEST(Plan, FullPlanHoldsTheDefaultAndEveryRange)
{
    const json full = json::parse(autotest::fullPlanText());
    const json standard = defaultJson();
    // Steps are compared as whole JSON values, so a changed tolerance or level fails, not only a
    // step left out. Neither the order of keys within a step nor the step's position in the full
    // plan matters.
    for (const json& step : standard["steps"])
    {
        SCOPED_TRACE(step["id"].get<std::string>());
        EXPECT_NE(std::find(full["steps"].begin(), full["steps"].end(), step), full["steps"].end());
    }

    const auto plan = autotest::builtinPlan("uplny");
    ASSERT_TRUE(plan);
    // For each range code, the outputs that some loopback step drives in it. Filled over all steps
    // first and judged after the loop, because a range may be spread over several steps.
    std::map<std::uint8_t, std::set<int>> outputsOfRange;
    for (const auto& step : plan->steps)
    {
        const auto* loop = std::get_if<autotest::AnalogLoopbackStep>(&step.body);
        // Only loopbacks count; identification, plain inputs and digital steps have no output
        // level to look at.
        if (loop == nullptr)
            continue;
        outputsOfRange[loop->analog.rangeCode].insert(loop->output);
        if (loop->analog.rangeCode == 1)
            continue; // the production plan's own levels
        for (const double v : loop->levelsV)
        {
            SCOPED_TRACE(step.id);
            // Both signs are held to half to seven tenths of the full scale: in the 2.5 V range
            // that is 1.25 to 1.75 V. A larger level comes nearer to clipping, a smaller one uses
            // little of the range.
            EXPECT_GE(std::fabs(v), 0.5 * loop->analog.fullScaleV);
            EXPECT_LE(std::fabs(v), 0.7 * loop->analog.fullScaleV);
        }
    }
    // operator[] makes an empty set for a range that no step uses, so a range left out fails the
    // comparison under its number. The cast to int prints that number; a uint8_t would be printed
    // as a character.
    for (std::uint8_t range = 1; range <= 7; ++range)
        EXPECT_EQ(outputsOfRange[range], (std::set<int>{0, 1})) << "range " << int(range);
}

// The plans' documentation shows the built-in plan; the two must not drift apart.
TEST(Plan, DocumentationQuotesTheBuiltInPlan)
{
    std::ifstream file(VORN_PLANS_DOC);
    ASSERT_TRUE(file) << VORN_PLANS_DOC;
    std::stringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    // The sentence is the anchor: the first JSON block after it is taken for the built-in plan.
    // Rewording it in the page fails the next line, and an example put between the two would be
    // compared instead.
    const auto intro = doc.find("The built-in plan for the standard adapter");
    ASSERT_NE(intro, std::string::npos);
    const auto begin = doc.find("```json\n", intro);
    ASSERT_NE(begin, std::string::npos);
    // 8 is the length of the opening fence with its newline. Searching from behind it finds the
    // closing fence and not the opening one again.
    const auto end = doc.find("```", begin + 8);
    ASSERT_NE(end, std::string::npos);
    // The newline before the closing fence belongs to the quoted text, so the built-in plan has to
    // end with one.
    EXPECT_EQ(doc.substr(begin + 8, end - begin - 8), autotest::defaultPlanText());

    // Every example plan the page shows is one this program takes.
    for (auto at = doc.find("```json\n"); at != std::string::npos; at = doc.find("```json\n", at))
    {
        // Step over the opening fence, so that at marks the first character of the plan.
        at += 8;
        const auto stop = doc.find("```", at);
        ASSERT_NE(stop, std::string::npos);
        const auto p = parsePlan(doc.substr(at, stop - at));
        EXPECT_TRUE(p.plan) << doc.substr(at, 80) << "\n" << all(p.errors);
        // Go on behind the closing fence, so that each block is read once. The search started at
        // the top of the page, so the built-in plan is among the blocks.
        at = stop + 3;
    }
}

TEST(Plan, LeftOutFieldsTakeTheirDefaults)
{
    // The steps give little beyond what their kind requires; whatever else is expected below comes
    // from the parser. The loopback sets its range and resolution, to set them apart from the
    // defaults of step a.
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
    // Range code 1 is the 10 V range, and the full scale is filled in from the same choice; step b
    // below shows 2.5 V as code 3.
    EXPECT_EQ(a.analog.rangeCode, 1);
    EXPECT_EQ(a.analog.fullScaleV, 10.0);
    EXPECT_FALSE(a.analog.resolution24);
    EXPECT_EQ(a.analog.settleMs, 10u);
    EXPECT_EQ(a.analog.samples, 10u);
    EXPECT_FALSE(a.analog.maxNoiseV);
    // Without tolerance_per_v the limit stays the same at every level.
    EXPECT_EQ(a.analog.tolerancePerV, 0.0);
    EXPECT_FALSE(a.analog.keepRaw);
    EXPECT_EQ(p.plan->minCaptureIntervalMs, autotest::kDefaultMinCaptureIntervalMs);
    EXPECT_FALSE(p.plan->keepRaw);
    // A step without a title gets one made from its input and expected voltage, with the sign
    // written out.
    EXPECT_EQ(steps[0].title, "AIN5 na +1.500 V");
    const auto& b = std::get<autotest::AnalogLoopbackStep>(steps[1].body);
    EXPECT_EQ(b.analog.rangeCode, 3);
    EXPECT_TRUE(b.analog.resolution24);
    // A pattern may be a hexadecimal string, a number or a name, mixed in one list. They keep
    // their order, and all_high becomes the single pattern 0xFF.
    EXPECT_EQ(std::get<autotest::DigitalLoopbackStep>(steps[2].body).patterns,
              (std::vector<std::uint8_t>{0x5A, 7, 0xFF}));
    EXPECT_EQ(std::get<autotest::XdinStep>(steps[3].body).expected, 1);
    const auto& e = std::get<autotest::IdentificationStep>(steps[4].body);
    // An identification step with nothing but its id and kind still asks for a serial number. A
    // flags mask of 0 leaves all flags unjudged.
    EXPECT_TRUE(e.serialRequired);
    EXPECT_FALSE(e.running);
    EXPECT_EQ(e.flagsMask, 0);
}

// Levels as DAC codes set exactly the volts of their code; levels in volts are written as the
// nearest code. Either way the engine gets both, the same length.
TEST(Plan, LevelsAreReadAsVoltsOrAsCodes)
{
    struct Levels
    {
        const char* levels;
        // What the engine writes to the output.
        std::vector<std::uint16_t> codes;
        // What the measured voltage is compared with.
        std::vector<double> volts;
    };
    // From code to volts: 0x5555 is 21845, and 21845 * 20 / 65536 - 10 = -3.3334. From volts to
    // code: -9.9 V lies 0.1 V above the bottom, 327.68 codes, so 328. The volts then stay as the
    // plan gives them, -9.9, and are not recomputed from the rounded code. Hexadecimal codes may
    // be short, and their digits and the x may be of either case.
    const Levels cases[] = {
        {R"("levels_code": ["0x5555", "0xaaaa", "0X8000", "0x1"])",
         {0x5555, 0xAAAA, 0x8000, 1},
         {-10.0 + 0x5555 * 20.0 / 65536, -10.0 + 0xAAAA * 20.0 / 65536, 0.0, -10.0 + 20.0 / 65536}},
        {R"("levels_code": [16384, 49152, 65534])",
         {16384, 49152, 65534},
         {-5.0, 5.0, 10.0 - 2 * 20.0 / 65536}},
        {R"("levels_v": [-5, 0, 5, -9.9, 0.00015, 0.00016])",
         {16384, 32768, 49152, 328, 32768, 32769},
         {-5.0, 0.0, 5.0, -9.9, 0.00015, 0.00016}},
    };
    for (const Levels& c : cases)
    {
        SCOPED_TRACE(c.levels);
        // The tolerance is tiny on purpose of the table: code 65534 is 9.99939 V, and a usual
        // tolerance would reach the full scale and have the level refused.
        const auto p =
            parsePlan(std::string(R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [{"id": "a", "kind": "analog_loopback", "output": 0, "input": 2,
                       "range_v": 10, "tolerance_v": 1e-9, )") +
                      c.levels + "}]}");
        ASSERT_TRUE(p.plan) << all(p.errors);
        const auto& s = std::get<autotest::AnalogLoopbackStep>(p.plan->steps[0].body);
        EXPECT_EQ(s.levelCodes, c.codes);
        // Checked before the loop, which indexes both lists by the expected length.
        ASSERT_EQ(s.levelsV.size(), c.volts.size());
        for (std::size_t i = 0; i < c.volts.size(); ++i)
            EXPECT_DOUBLE_EQ(s.levelsV[i], c.volts[i]) << i;
    }
}

TEST(Plan, LimitsRawSamplesAndCapturePacingAreRead)
{
    // The plan asks for raw samples while step b declines them, and only step a has a limit that
    // grows with the level.
    const std::string text = R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
        "min_capture_interval_ms": 50, "raw": true,
        "steps": [
          {"id": "a", "kind": "analog_input", "input": 0, "expected_v": 2, "tolerance_v": 0.01,
           "tolerance_per_v": 0.005},
          {"id": "b", "kind": "analog_loopback", "output": 0, "input": 2, "levels_v": [1],
           "tolerance_v": 0.02, "raw": false},
          {"id": "c", "kind": "xdin"}]})";
    const auto p = parsePlan(text);
    ASSERT_TRUE(p.plan) << all(p.errors);
    EXPECT_EQ(p.plan->minCaptureIntervalMs, 50u);
    EXPECT_TRUE(p.plan->keepRaw);
    // The plan keeps its text exactly as it was given, layout included, although the hash ignores
    // the layout.
    EXPECT_EQ(p.plan->text, text);
    const auto& a = std::get<autotest::AnalogInputStep>(p.plan->steps[0].body);
    EXPECT_EQ(a.analog.tolerancePerV, 0.005);
    EXPECT_EQ(a.analog.toleranceV, 0.01);
    // The plan's "raw" keeps every analog step's samples, whatever the step says.
    EXPECT_TRUE(a.analog.keepRaw);
    EXPECT_TRUE(std::get<autotest::AnalogLoopbackStep>(p.plan->steps[1].body).analog.keepRaw);
    EXPECT_FALSE(std::get<autotest::XdinStep>(p.plan->steps[2].body).expected);

    // The same plan without its own "raw": now each step decides for itself. Step b asks for its
    // samples and keeps them, step a says nothing and does not.
    json one = json::parse(text);
    one.erase("raw");
    one["steps"][1]["raw"] = true;
    const auto q = parsePlan(one.dump());
    ASSERT_TRUE(q.plan) << all(q.errors);
    EXPECT_FALSE(q.plan->keepRaw);
    EXPECT_FALSE(std::get<autotest::AnalogInputStep>(q.plan->steps[0].body).analog.keepRaw);
    EXPECT_TRUE(std::get<autotest::AnalogLoopbackStep>(q.plan->steps[1].body).analog.keepRaw);
}

// Measurement ids are made of step ids, so a step id keeps to their characters.
TEST(Plan, StepIdsAreWellFormed)
{
    // Each id is put into an otherwise valid plan of one step, so a refusal can only come from the
    // id.
    struct Id
    {
        std::string id;
        bool accepted;
    };
    // 40 characters is the longest id taken and 41 the first refused. The dot is refused because
    // it separates the parts of a measurement id: in "aout0-ain2.0v000.mean" the step must end at
    // the first dot. The hyphen is free to use, and a digit may come first.
    const Id cases[] = {
        {"a", true},
        {"0", true},
        {"aout0-ain2-r0v15625", true},
        {std::string(40, 'x'), true},
        {std::string(41, 'x'), false},
        {"", false},
        {"AIN0", false},
        {"ain0_ground", false},
        {"ain0.mean", false},
        {"ain 0", false},
        {"zem\u011b", false},
    };
    for (const Id& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto p = parsePlan(R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [{"id": ")" +
                                 c.id + R"(", "kind": "xdin"}]})");
        EXPECT_EQ(p.plan.has_value(), c.accepted) << all(p.errors);
        if (!c.accepted)
        {
            // Refused is not enough: the message has to name the id's field and not some other
            // fault.
            EXPECT_TRUE(mentions(p.errors, "steps[0].id: must")) << all(p.errors);
        }
    }
}

// A level whose tolerance band reaches the full scale is refused: at the band's edge and
// beyond, on either side, in volts, as a code, as an expected input; just inside it is taken.
TEST(Plan, FullScaleRefusalStartsExactlyAtTheBand)
{
    // A level is refused when |level| + tolerance_v + tolerance_per_v * |level| reaches the full
    // scale. At 3 V in the 5 V range that is 3 + 1.25 + 0.75 = 5, refused; at 2.99 V it is 4.9875,
    // accepted. Code 0xF000 is 8.75 V and with 1.25 V reaches exactly 10, while 0xEFFF stays one
    // code, 0.305 mV, below.
    struct Edge
    {
        const char* what;
        // A fragment of the step's JSON, completed below. Without range_v it is judged in the
        // default 10 V range.
        const char* step;
        bool accepted;
    };
    // The figures are exact in binary, so the band's edge is exact too.
    const Edge cases[] = {
        {"level at the band", R"("levels_v": [9.5], "tolerance_v": 0.5)", false},
        {"level just inside", R"("levels_v": [9.499], "tolerance_v": 0.5)", true},
        {"negative level at the band", R"("levels_v": [0, -9.5], "tolerance_v": 0.5)", false},
        {"growing limit at the band",
         R"("levels_v": [3], "range_v": 5, "tolerance_v": 1.25, "tolerance_per_v": 0.25)", false},
        {"growing limit just inside",
         R"("levels_v": [2.99], "range_v": 5, "tolerance_v": 1.25, "tolerance_per_v": 0.25)", true},
        {"smallest range at the band",
         R"("levels_v": [-0.125], "range_v": 0.15625, "tolerance_v": 0.03125)", false},
        {"smallest range just inside",
         R"("levels_v": [-0.1249], "range_v": 0.15625, "tolerance_v": 0.03125)", true},
        {"code at the band", R"("levels_code": ["0xF000"], "tolerance_v": 1.25)", false},
        {"code just inside", R"("levels_code": ["0xEFFF"], "tolerance_v": 1.25)", true},
        {"expected voltage at the band", R"("expected_v": -9.5, "tolerance_v": 0.5)", false},
        {"expected voltage just inside", R"("expected_v": -9.499, "tolerance_v": 0.5)", true},
    };
    for (const Edge& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The fragment tells the kind of step it belongs to: expected_v goes with a plain input,
        // levels with a loopback. Given to the wrong kind, it would be refused as an unknown key
        // and never reach the band.
        const bool input = std::string(c.step).find("expected_v") != std::string::npos;
        const std::string kind = input ? R"("kind": "analog_input", "input": 0, )"
                                       : R"("kind": "analog_loopback", "output": 1, "input": 3, )";
        const auto p = parsePlan(R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [{"id": "a", )" +
                                 kind + c.step + "}]}");
        EXPECT_EQ(p.plan.has_value(), c.accepted) << all(p.errors);
        if (!c.accepted)
        {
            // The same words close the refusal for volts, codes and expected inputs, so one text
            // serves the whole table.
            EXPECT_TRUE(mentions(p.errors, "a gain error would hide behind clipping"))
                << all(p.errors);
        }
    }
}

TEST(Plan, HashFollowsTheContentNotTheLayout)
{
    // dump() writes the keys sorted and, without an argument, no white space, so it gives one text
    // for one content. That text is what gets hashed.
    const json doc = defaultJson();
    const auto original = parsePlan(autotest::defaultPlanText());
    const auto compact = parsePlan(doc.dump());
    const auto indented = parsePlan(doc.dump(8));
    // All three are dereferenced below, so one refusal ends the test here.
    ASSERT_TRUE(original.plan && compact.plan && indented.plan);
    EXPECT_EQ(original.plan->hash.size(), 64u);
    // Fixes the recipe itself: SHA-256 over the compact dump, as 64 hexadecimal digits. Another
    // recipe could pass the comparisons below and still give every known plan a new hash.
    EXPECT_EQ(original.plan->hash, autotest::sha256Hex(doc.dump()));
    EXPECT_EQ(compact.plan->hash, original.plan->hash);
    EXPECT_EQ(indented.plan->hash, original.plan->hash);

    json changed = doc;
    // A single limit is changed, and the plan remains valid, so only the content can make the hash
    // differ.
    changed["steps"][1]["tolerance_v"] = 0.011;
    const auto other = parsePlan(changed.dump());
    ASSERT_TRUE(other.plan);
    EXPECT_NE(other.plan->hash, original.plan->hash);
}

// One fault put into the default plan, and the text that must name it.
struct Fault
{
    // Names the case in the trace of a failure.
    const char* what;
    // Changes a fresh copy of the default plan in place.
    std::function<void(json&)> put;
    // Looked for anywhere in the messages, so it may hold just the beginning of one.
    const char* error;
};

// The paths count the steps of the default plan from 0, so they depend on its order: 0
// identification, 1 and 2 the grounded inputs, 3 and 4 the loopbacks of the two outputs, 6 the
// digital loopback, 7 XDIN. A braced list assigned to a json value becomes an array, even with one
// element. An entry makes several changes where one alone would run into a different refusal.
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
         // The second mention is the one refused, hence index 1.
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
    {"bad id", [](json& j) { j["steps"][2]["id"] = "a b"; }, "steps[2].id: must be 1 to 40"},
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
    {"negative settle time", [](json& j) { j["steps"][6]["settle_ms"] = -1; },
     "steps[6].settle_ms: must be 0 to 10000, not -1"},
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
     [](json& j)
     {
         // The step gives its levels as codes, and giving both forms is a fault of its own, so the
         // codes go before volts are put in. 0 V is in order and 12.5 V is not, so the path must
         // end in index 1.
         j["steps"][4].erase("levels_code");
         j["steps"][4]["levels_v"] = {0.0, 12.5};
     },
     "steps[4].levels_v[1]: 12.5 V is outside the outputs' span"},
    {"level beyond the input range",
     [](json& j)
     {
         // The first level, 0x5555, is -3.3334 V and lies beyond 2.5 V. For a level given as a
         // code the message quotes both the code and its volts.
         j["steps"][3]["range_v"] = 2.5;
         j["steps"][3]["tolerance_v"] = 0.01;
     },
     "steps[3].levels_code[0]: 0x5555 (-3.3334 V) is outside the input range +-2.5 V"},
    {"level in volts beyond the input range",
     [](json& j)
     {
         // The same refusal for a level in volts: the outputs can give -5 V, but the input range
         // cannot read it. The message quotes the figure as the plan has it.
         j["steps"][3].erase("levels_code");
         j["steps"][3]["levels_v"] = {-5.0};
         j["steps"][3]["range_v"] = 2.5;
         j["steps"][3]["tolerance_v"] = 0.01;
     },
     "steps[3].levels_v[0]: -5 V is outside the input range +-2.5 V"},
    {"no levels", [](json& j) { j["steps"][3]["levels_code"] = json::array(); },
     "steps[3].levels_code: must be an array of 1 to 100 DAC codes"},
    {"level not a number",
     [](json& j)
     {
         // A number as text is not converted, even when it reads as one.
         j["steps"][3].erase("levels_code");
         j["steps"][3]["levels_v"] = {0, "5"};
     },
     "steps[3].levels_v[1]: must be a number, not a string"},
    {"levels in volts and as codes", [](json& j) { j["steps"][3]["levels_v"] = {1.0}; },
     "steps[3].levels_code: give the levels either in volts (levels_v) or as DAC codes, not both"},
    {"no levels at all", [](json& j) { j["steps"][3].erase("levels_code"); },
     "steps[3].levels_v: missing (or levels_code"},
    {"code beyond 16 bits in hex", [](json& j) { j["steps"][3]["levels_code"] = {"0x10000"}; },
     "steps[3].levels_code[0]: must be a DAC code 0 to 65535 or \"0x0000\" to \"0xFFFF\", not a "
     "string \"0x10000\""},
    {"code without its 0x", [](json& j) { j["steps"][3]["levels_code"] = {"5555"}; },
     "steps[3].levels_code[0]: must be a DAC code"},
    {"code not hexadecimal", [](json& j) { j["steps"][3]["levels_code"] = {"0x55G5"}; },
     "steps[3].levels_code[0]: must be a DAC code"},
    {"bare 0x", [](json& j) { j["steps"][3]["levels_code"] = {"0x"}; },
     "steps[3].levels_code[0]: must be a DAC code"},
    {"code beyond 16 bits", [](json& j) { j["steps"][3]["levels_code"] = {65536}; },
     "steps[3].levels_code[0]: must be 0 to 65535, not 65536"},
    {"negative code", [](json& j) { j["steps"][3]["levels_code"] = {-1}; },
     "steps[3].levels_code[0]: must be 0 to 65535, not -1"},
    {"code with a fraction", [](json& j) { j["steps"][3]["levels_code"] = {100.5}; },
     "steps[3].levels_code[0]: must be a whole number"},
    {"code at full scale", [](json& j) { j["steps"][3]["levels_code"] = {"0xFFFF"}; },
     "steps[3].levels_code[0]: 0xFFFF (+9.9997 V) lies within its tolerance of the \xC2\xB1"
     "10 V range's full scale; a gain error would hide behind clipping"},
    {"level in volts near full scale",
     [](json& j)
     {
         // -9.99 V is within the outputs' span and the input range, so what refuses it is the
         // tolerance band reaching 10 V.
         j["steps"][4].erase("levels_code");
         j["steps"][4]["levels_v"] = {0.0, -9.99};
     },
     "steps[4].levels_v[1]: -9.99 V lies within its tolerance of the \xC2\xB1"
     "10 V range's full scale"},
    {"level whose growing limit reaches full scale",
     [](json& j)
     {
         // In the 5 V range 3.3334 V itself is fine, but half a volt of tolerance per volt adds
         // 1.6667 V, and the sum passes 5 V even before the constant tolerance is added.
         j["steps"][3]["range_v"] = 5;
         j["steps"][3]["tolerance_per_v"] = 0.5;
     },
     "steps[3].levels_code[0]: 0x5555 (-3.3334 V) lies within its tolerance of the \xC2\xB1"
     "5 V range's full scale"},
    {"expected voltage near full scale", [](json& j) { j["steps"][1]["expected_v"] = 9.995; },
     "steps[1].expected_v: 9.995 V lies within its tolerance of the \xC2\xB1"
     "10 V range's full scale"},
    {"negative tolerance per volt", [](json& j) { j["steps"][3]["tolerance_per_v"] = -0.01; },
     "steps[3].tolerance_per_v: must be 0 or more and below 1, not -0.01"},
    {"tolerance per volt of 100 %", [](json& j) { j["steps"][1]["tolerance_per_v"] = 1; },
     "steps[1].tolerance_per_v: must be 0 or more and below 1, not 1"},
    {"raw as a number", [](json& j) { j["steps"][3]["raw"] = 1; },
     "steps[3].raw: must be true or false, not an integer"},
    {"raw on a digital step", [](json& j) { j["steps"][6]["raw"] = true; },
     "steps[6].raw: unknown key"},
    {"plan's raw as a text", [](json& j) { j["raw"] = "yes"; },
     "raw: must be true or false, not a string"},
    {"capture interval zero", [](json& j) { j["min_capture_interval_ms"] = 0; },
     "min_capture_interval_ms: must be 1 to 1000, not 0"},
    {"capture interval of seconds", [](json& j) { j["min_capture_interval_ms"] = 1001; },
     "min_capture_interval_ms: must be 1 to 1000, not 1001"},
    {"capture interval as a fraction", [](json& j) { j["min_capture_interval_ms"] = 20.5; },
     "min_capture_interval_ms: must be a whole number"},
    {"expected beyond the range", [](json& j) { j["steps"][1]["expected_v"] = -11; },
     "steps[1].expected_v: -11 V is outside the input range +-10 V"},
    {"flags outside their mask", [](json& j) { j["steps"][0]["flags_expected"] = 3; },
     "steps[0].flags_expected: sets flags that flags_mask does not judge"},
    {"init status", [](json& j) { j["steps"][0]["init_status"] = 4; },
     "steps[0].init_status: must be 0 to 3, not 4"},
    {"boolean as number", [](json& j) { j["steps"][0]["running"] = 1; },
     "steps[0].running: must be true or false, not an integer"},
    {"pattern", [](json& j) { j["steps"][6]["patterns"] = {"walking_two"}; },
     "steps[6].patterns[0]: unknown pattern \"walking_two\""},
    {"pattern value", [](json& j) { j["steps"][6]["patterns"] = {256}; },
     "steps[6].patterns[0]: must be 0 to 255, not 256"},
    {"xdin expected", [](json& j) { j["steps"][7]["expected"] = 2; },
     "steps[7].expected: must be 0 to 1, not 2"},
    {"outputs on a VORN-7240 plan", [](json& j) { j["modules"] = {"VORN-7240"}; },
     "steps[3].output: the plan is for the VORN-7240 only, which has no analog outputs"},
};

// Each fault must both leave the parse without a plan and be named; other messages may come along
// with it.
TEST(Plan, FaultsAreRefusedNamingTheirField)
{
    for (const Fault& f : kFaults)
    {
        SCOPED_TRACE(f.what);
        // A new copy for each entry, so that faults do not pile up from one entry to the next.
        json doc = defaultJson();
        f.put(doc);
        // The changed document goes through text again, because the parser takes only text.
        const auto p = parsePlan(doc.dump());
        EXPECT_FALSE(p.plan);
        EXPECT_TRUE(mentions(p.errors, f.error)) << "errors:\n" << all(p.errors);
    }
}

// The faults lie in four steps' fields and at the top level, and two of them in the same step, so
// the parser has to go on after a fault within a step as well as between steps.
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
    // Exactly one message for each fault: none is lost, and none draws a second message after it.
    EXPECT_EQ(p.errors.size(), 5u) << all(p.errors);
}

// Faults only the text shows: broken JSON, a key given twice, numbers beyond double.
TEST(Plan, TextFaults)
{
    // These are written as text because a json value could not carry them: it holds a key only
    // once, and 1e400 is beyond the largest double, about 1.8e308. The byte 0xFF in the last case
    // does not occur in valid UTF-8.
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
        // The parser's own complaints come back as messages under "plan", not as an exception out
        // of parsePlan.
        EXPECT_TRUE(mentions(p.errors, c.error)) << "errors:\n" << all(p.errors);
    }
}

TEST(Plan, LargerThanAPageOfTextIsNotRead)
{
    // The string alone is 1 MiB, and the JSON around it carries the text just past the limit.
    const std::string text = R"({"name": ")" + std::string(1 << 20, 'x') + R"("})";
    const auto p = parsePlan(text);
    EXPECT_FALSE(p.plan);
    // The only message, although version, modules and steps are absent too: the size is judged
    // first and nothing else is looked at.
    EXPECT_EQ(p.errors, (std::vector<std::string>{"plan: larger than 1 MiB; not a test plan"}));
}

// nested(3) gives [[[1]]].
std::string nested(std::size_t depth, const std::string& inside = "1")
{
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

// nestedObjects(2) gives {"x": {"x": 1}}. At 100,000 levels that is about 700 kB, still below the
// 1 MiB limit, so the depth is what gets refused and not the size.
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
        // The beginning of the message, with the path of the first bracket beyond the fourth
        // level.
        const char* error;
    };
    // The plan's own brace is level 1, so in the first case version is level 2, version[0][0]
    // level 4 and version[0][0][0] the first one too deep. In the last case the outer array moves
    // everything down by one, and the first list inside a step, the codes of step 3, becomes level
    // 5.
    const Deep cases[] = {
        {"200,000 levels", R"({"version": )" + nested(200000) + "}",
         "version[0][0][0]: nested deeper than a plan goes (at most 4 levels of brackets)"},
        {"objects", nestedObjects(100000), "x.x.x.x: nested deeper than a plan goes"},
        {"one level too many", R"({"version": 1, "name": "x", "modules": ["VORN-7241"],
            "steps": [{"id": "a", "kind": "analog_loopback", "output": 0, "input": 2,
                       "tolerance_v": 0.1, "levels_v": [[1]]}]})",
         "steps[0].levels_v[0]: nested deeper than a plan goes"},
        {"a whole plan inside an array", "[" + std::string(autotest::defaultPlanText()) + "]",
         "[0].steps[3].levels_code: nested deeper than a plan goes"},
    };
    for (const Deep& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto p = parsePlan(c.text);
        EXPECT_FALSE(p.plan);
        // Parsing ends at the bracket that goes too deep, so there is one message, whatever the
        // rest of the text holds.
        ASSERT_EQ(p.errors.size(), 1u) << all(p.errors);
        // rfind with position 0 matches only at the start, so the message must begin with the
        // path.
        EXPECT_EQ(p.errors[0].rfind(c.error, 0), 0u) << p.errors[0];
    }
}

// Whatever the file holds, a message quotes a bounded part of it: the value's type and a short
// preview, a key or a name cut short.
TEST(Plan, MessagesQuoteABoundedPartOfTheFile)
{
    // Far longer than a message may be, but well below the size limit, even where the text is used
    // twice.
    const std::string longText(100000, 'w');
    json bigArray = json::array();
    for (int i = 0; i < 5000; ++i)
        bigArray.push_back(i);
    // The faults capture longText and bigArray by reference, so the table has to stay in this
    // test. The ids of steps 1 and 2 are made the same long text, which is too long for an id as
    // well; the entry looks for the message on the repetition.
    const Fault cases[] = {
        {"version as a long array", [&](json& j) { j["version"] = bigArray; },
         "version: must be 1 (the plan format this program reads), not an array [0,1,2,3,4,5,6,"},
        {"version as a long string", [&](json& j) { j["version"] = longText; },
         "version: must be 1 (the plan format this program reads), not a string \"www"},
        {"version as an object",
         [&](json& j) {
             // An object within an object with a list inside, which together with the plan makes
             // exactly four levels. One more would be refused for its depth, and the preview of
             // the value would not be reached.
             j["version"] = {{"a", {{"b", bigArray}}}};
         },
         "not an object {\"a\":{\"b\":[0,1,2,"},
        {"module type", [&](json& j) { j["modules"] = {longText}; },
         "modules[0]: must be \"VORN-7240\" or \"VORN-7241\", not a string \"www"},
        {"unknown key", [&](json& j) { j[longText] = 1; }, "wwwwwwwwww\xE2\x80\xA6: unknown key"},
        {"unknown step kind", [&](json& j) { j["steps"][2]["kind"] = longText; },
         "steps[2].kind: unknown step kind \"www"},
        {"pattern", [&](json& j) { j["steps"][6]["patterns"] = {longText}; },
         "steps[6].patterns[0]: unknown pattern \"www"},
        {"DAC code", [&](json& j) { j["steps"][3]["levels_code"] = {longText}; },
         "steps[3].levels_code[0]: must be a DAC code 0 to 65535 or \"0x0000\" to \"0xFFFF\", "
         "not a string \"www"},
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
        // Every message is measured, not just the expected one, since one fault can draw several.
        // On failure only the first 300 bytes are printed, to keep the output short too.
        for (const std::string& e : p.errors)
            EXPECT_LE(e.size(), 300u) << e.substr(0, 300);
    }

    // A key given twice, quoted in its path.
    const std::string twice = R"({")" + longText + R"(": 1, ")" + longText + R"(": 2})";
    // Parsed directly from text: setting the key twice in a json value would leave just one.
    const auto p = parsePlan(twice);
    ASSERT_FALSE(p.errors.empty());
    // The key is cut to 40 characters and closed with an ellipsis, which is three bytes in UTF-8.
    EXPECT_EQ(p.errors[0], std::string(40, 'w') + "\xE2\x80\xA6: key given twice");
}

// Past a hundred faults only their number is told.
TEST(Plan, AFloodOfFaultsIsCounted)
{
    // Each added key is unknown at the top level and makes one fault, 5000 in all.
    json doc = defaultJson();
    for (int i = 0; i < 5000; ++i)
        doc["extra" + std::to_string(i)] = i;
    const auto p = parsePlan(doc.dump());
    EXPECT_FALSE(p.plan);
    // A hundred messages and the closing one with the count: 5000 - 100 = 4900.
    ASSERT_EQ(p.errors.size(), 101u);
    EXPECT_EQ(p.errors.back(), "plan: 4900 more faults not listed");
}

} // namespace

namespace
{

// A loopback at -5 and +5 V (means within +-0.02 V, noise at most 0.002 V) and AIN0 on ground
// (0 +- 0.01 V, noise not judged), with the "limits" given.
autotest::PlanParse withLimits(const std::string& limits)
{
    // The limits go in as raw text, so a case can also give something that is no object.
    return parsePlan(
        R"({"version": 1, "name": "meze", "modules": ["VORN-7241"], "steps": [
        {"id": "aout0-ain2", "kind": "analog_loopback", "output": 0, "input": 2,
         "levels_v": [-5, 5], "tolerance_v": 0.02, "max_noise_v": 0.002},
        {"id": "ain0-ground", "kind": "analog_input", "input": 0, "expected_v": 0,
         "tolerance_v": 0.01}], "limits": )" +
        limits + "}");
}

TEST(Plan, NarrowedLimitsOnlyNarrow)
{
    // The step's own limits at -5 V are -5.02 to -4.98, so a low of -5.01 narrows and -5.03 would
    // widen. A sigma has an upper limit only, and only where the step sets max_noise_v. The ids
    // are those of the record: step, level condition and name for a loopback, step and name for a
    // plain input. So p4v000 names nothing, as the step has no 4 V level.
    struct Case
    {
        const char* limits;
        const char* fault; // the path and words of the refusal; nullptr: accepted
    };
    const Case cases[] = {
        {R"({"aout0-ain2.m5v000.mean": {"low": -5.01, "high": -4.99}})", nullptr},
        {R"({"aout0-ain2.p5v000.sigma": {"high": 0.001}})", nullptr},
        {R"({"ain0-ground.mean": {"low": -0.01}})", nullptr}, // the step's own limit is allowed
        {R"({})", nullptr},
        {R"({"aout0-ain2.m5v000.mean": {"low": -5.03}})",
         R"(limits["aout0-ain2.m5v000.mean"].low: would widen the step's own limit)"},
        {R"({"aout0-ain2.p5v000.mean": {"high": 5.0201}})",
         R"(limits["aout0-ain2.p5v000.mean"].high: would widen)"},
        {R"({"aout0-ain2.p5v000.sigma": {"high": 0.003}})",
         R"(limits["aout0-ain2.p5v000.sigma"].high: would widen)"},
        {R"({"aout0-ain2.p5v000.sigma": {"low": 0.0001}})",
         R"(limits["aout0-ain2.p5v000.sigma"].low: the measurement has no lower limit)"},
        {R"({"ain0-ground.sigma": {"high": 0.001}})",
         R"(limits["ain0-ground.sigma"].high: the measurement has no upper limit)"},
        {R"({"aout0-ain2.p4v000.mean": {"low": 4}})",
         R"(limits["aout0-ain2.p4v000.mean"]: no voltage measurement)"},
        {R"({"ain0-ground.mean": {}})", R"(limits["ain0-ground.mean"]: must give)"},
        {R"({"ain0-ground.mean": {"low": 0.005, "high": -0.005}})",
         R"(limits["ain0-ground.mean"]: low 0.005 is above high -0.005)"},
        {R"({"ain0-ground.mean": {"lo": 0.005}})", R"(limits["ain0-ground.mean"].lo: unknown key)"},
        {R"({"ain0-ground.mean": {"low": "0"}})",
         R"(limits["ain0-ground.mean"].low: must be a number)"},
        {R"({"ain0-ground.mean": 0.005})", R"(limits["ain0-ground.mean"]: must be an object)"},
        {R"([1])", "limits: must be an object"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limits);
        const autotest::PlanParse p = withLimits(c.limits);
        if (c.fault == nullptr)
            EXPECT_TRUE(p.plan) << all(p.errors);
        else
        {
            EXPECT_FALSE(p.plan);
            EXPECT_TRUE(mentions(p.errors, c.fault)) << all(p.errors);
        }
    }
    // An accepted case once more, now for what the plan keeps of it.
    const autotest::PlanParse p =
        withLimits(R"({"aout0-ain2.m5v000.mean": {"low": -5.01, "high": -4.99}})");
    ASSERT_TRUE(p.plan);
    ASSERT_EQ(p.plan->narrowedLimits.size(), 1U);
    EXPECT_EQ(p.plan->narrowedLimits[0].id, "aout0-ain2.m5v000.mean");
    EXPECT_EQ(p.plan->narrowedLimits[0].low, -5.01);
    EXPECT_EQ(p.plan->narrowedLimits[0].high, -4.99);
    // Compared with an empty "limits", not with a plan lacking the key, so the difference comes
    // from the narrowed values alone.
    EXPECT_NE(p.plan->hash, withLimits("{}").plan->hash)
        << "narrowed limits are the plan's content";
}

} // namespace
