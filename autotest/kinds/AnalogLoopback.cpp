/*
 * Drives an output through a list of levels and judges the input wired to it at each one.
 * readLoopback builds the step from JSON, with readLevels filling the voltages and the DAC codes
 * in parallel; sampled passes the codes to the schedule, and judgeLevel is called back per level
 * and finishes the step after the last. StepState::next counts the judged levels, which is also
 * how interrupted finds the one in progress. levelCount, levelCode and levelVolts hide which of
 * the two lists a step carries, so the other functions go through them.
 */
#include "autotest/kinds/AnalogLoopback.h"

#include "autotest/Measurements.h"
#include "autotest/StepKinds.h"
#include "autotest/StepRunner.h"
#include "module/Analog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace autotest
{

namespace
{

// What levelCode returns for an index that neither list covers, so a wrong index gives this code
// instead of a read past the end.
constexpr std::uint16_t kAoutZeroCode = 32768;

std::string codeText(std::uint16_t code)
{
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X (%+.4f V)", static_cast<unsigned>(code),
                  modul::aoutVolts(code));
    return text;
}

// A DAC code: a whole number 0 to 65535, or "0x" and one to four hexadecimal digits, which
// shows the bits the level sets.
std::optional<std::uint16_t> readCode(const Json& c, const std::string& path, const JsonObject& o,
                                      Faults& faults)
{
    if (c.is_string())
    {
        const auto& s = c.get_ref<const std::string&>();
        const auto hex = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
        // The length is tested before the characters are indexed, which also covers an empty
        // string. At most four digits keep the value within 16 bits: "0x8000" gives 32768, while
        // "0x" and "0x12345" are refused.
        if (s.size() >= 3 && s.size() <= 6 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
            std::all_of(s.begin() + 2, s.end(), hex))
            return static_cast<std::uint16_t>(std::stoul(s.substr(2), nullptr, 16));
        faults.add(path, "must be a DAC code 0 to 65535 or \"0x0000\" to \"0xFFFF\", not " +
                             described(c));
        return std::nullopt;
    }
    const auto v = o.integerOf(c, path, 0, 0xFFFF);
    return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}

// The levels, in volts ("levels_v") or as DAC codes ("levels_code"): one of the two.
void readLevels(const JsonObject& o, const std::optional<AnalogSetup>& analog, Faults& faults,
                AnalogLoopbackStep& s)
{
    const Json* inVolts = o.raw("levels_v", false);
    const Json* inCodes = o.raw("levels_code", false);
    if (inVolts != nullptr && inCodes != nullptr)
    {
        faults.add(o.at("levels_code"),
                   "give the levels either in volts (levels_v) or as DAC codes, not both");
        return;
    }
    if (inVolts == nullptr && inCodes == nullptr)
    {
        faults.add(o.at("levels_v"), "missing (or levels_code: the levels as DAC codes)");
        return;
    }
    const std::string key = inVolts != nullptr ? "levels_v" : "levels_code";
    const Json& levels = inVolts != nullptr ? *inVolts : *inCodes;
    if (!levels.is_array() || levels.empty() || levels.size() > kMaxLevels)
    {
        faults.add(o.at(key), "must be an array of 1 to " + std::to_string(kMaxLevels) +
                                  (inVolts != nullptr ? " voltages" : " DAC codes"));
        return;
    }
    // A bad level is reported under its own index and skipped, so one pass reports the faults of
    // the whole list. The lists may then be shorter than the plan's, but readLoopback drops the
    // step because the fault count rose.
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        const std::string path = o.at(key) + "[" + std::to_string(i) + "]";
        double v = 0.0;
        std::uint16_t code = 0;
        std::string shown;
        if (inVolts != nullptr)
        {
            const auto n = o.numberOf(levels[i], path);
            if (!n)
                continue;
            if (std::fabs(*n) > kAoutLimitV)
            {
                faults.add(path, num(*n) + " V is outside the outputs' span -10 V to +10 V");
                continue;
            }
            v = *n;
            // The level keeps the voltage as the plan gives it beside the rounded code. The
            // reading is judged against that voltage, so the rounding uses up a little of the
            // tolerance.
            code = modul::aoutCode(v);
            shown = num(v) + " V";
        }
        else
        {
            const auto c = readCode(levels[i], path, o, faults);
            if (!c)
                continue;
            code = *c;
            v = modul::aoutVolts(code);
            shown = codeText(code);
        }
        // Without a valid setup there is no range to check against; its own faults already reject
        // the step. This is why readAnalog runs before readLevels.
        if (analog)
            checkHeadroom(v, *analog, path, shown, faults);
        // Both lists grow together, after every check that can skip the level, so index i means
        // the same level in each.
        s.levelsV.push_back(v);
        s.levelCodes.push_back(code);
    }
}

std::optional<AnalogLoopbackStep> readLoopback(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogLoopbackStep s;
    const auto output = o.integer("output", true, 0, kAoutChannels - 1);
    const auto input = readInput(o);
    const auto analog = readAnalog(o, faults);
    readLevels(o, analog, faults, s);
    // readLevels returns nothing; its faults show up here through the count alone.
    if (faults.count() != before || !output || !input || !analog)
        return std::nullopt;
    s.output = static_cast<int>(*output);
    s.input = *input;
    s.analog = *analog;
    return s;
}

std::string title(const StepBody& b)
{
    const auto& s = std::get<AnalogLoopbackStep>(b);
    return "AOUT" + std::to_string(s.output) + " \xE2\x86\x92 AIN" + std::to_string(s.input) +
           " (smyčka)";
}

// The input looped back from the output at each level in turn.
SampledInput sampled(const StepBody& b)
{
    const auto& s = std::get<AnalogLoopbackStep>(b);
    SampledInput in{s.input, s.analog, s.output, {}};
    // The codes are fetched through levelCode, so a step that holds nothing but voltages is
    // converted here too.
    for (std::size_t i = 0; i < levelCount(s); ++i)
        in.levelCodes.push_back(levelCode(s, i));
    return in;
}

std::string levelName(const AnalogLoopbackStep& s, double volts)
{
    return " při AOUT" + std::to_string(s.output) + " = " + signedVolts(volts);
}

// A level's samples are in: its mean and noise are judged, and after the last level the step.
void judgeLevel(StepRunner& runner, std::size_t step, std::size_t level)
{
    const auto& s = std::get<AnalogLoopbackStep>(runner.plan().steps[step].body);
    StepState& st = runner.state(step);
    const double volts = levelVolts(s, level);
    // The condition is built from the level's voltage in the same way in interrupted and voltages;
    // a change in one of them would give the same measurement different ids.
    runner.judgeVoltages(step, st.ids.condition(levelCondition(volts)),
                         "AIN" + std::to_string(s.input), levelName(s, volts), s.analog, volts);
    // With three levels, next becomes 1, 2 and 3, and the third call finishes the step. Levels
    // have to be judged once each and in order, because interrupted takes next as the index of the
    // level being measured.
    if (++st.next == levelCount(s))
        runner.finish(step);
}

// The level being measured.
std::optional<Measurement> interrupted(const PlanStep& step, StepState& st)
{
    const auto& s = std::get<AnalogLoopbackStep>(step.body);
    // After the last level next equals the count: nothing is in progress, and levelVolts must not
    // be asked for a level past the end.
    if (st.next >= levelCount(s))
        return std::nullopt;
    const double volts = levelVolts(s, st.next);
    return meanMeasurement(st.ids.id(st.ids.condition(levelCondition(volts)), "mean"),
                           "AIN" + std::to_string(s.input) + levelName(s, volts), s.analog, volts);
}

void voltages(const PlanStep& step, std::vector<Measurement>& out)
{
    const auto& s = std::get<AnalogLoopbackStep>(step.body);
    StepIds ids(step.id);
    for (std::size_t i = 0; i < levelCount(s); ++i)
    {
        const double volts = levelVolts(s, i);
        addVoltageMeasurements(ids, ids.condition(levelCondition(volts)), s.analog, volts, out);
    }
}

} // namespace

std::size_t levelCount(const AnalogLoopbackStep& s)
{
    // The longer list counts, so a step with one list left empty still has all its levels: two
    // voltages and no codes make 2.
    return std::max(s.levelsV.size(), s.levelCodes.size());
}

std::uint16_t levelCode(const AnalogLoopbackStep& s, std::size_t i)
{
    if (i < s.levelCodes.size())
        return s.levelCodes[i];
    return i < s.levelsV.size() ? modul::aoutCode(s.levelsV[i]) : kAoutZeroCode;
}

double levelVolts(const AnalogLoopbackStep& s, std::size_t i)
{
    // A given voltage wins over the one computed back from the code, which may differ by the
    // rounding. With codes alone, the code is converted; levelCode never calls back here, so the
    // two cannot recurse.
    if (i < s.levelsV.size())
        return s.levelsV[i];
    return modul::aoutVolts(levelCode(s, i));
}

StepKindEntry AnalogLoopbackStep::entry()
{
    return {
        .name = "analog_loopback",
        .keys = analogKeys({"output", "levels_v", "levels_code"}),
        .read = readBody<readLoopback>,
        .title = title,
        .needsOutputs = true,
        .traffic = StepTraffic::Measured,
        .sampled = sampled,
        .judgeSamples = judgeLevel,
        .interrupted = interrupted,
        .voltages = voltages,
    };
}

} // namespace autotest
