#include "autotest/StepKinds.h"

#include "module/Analog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace autotest
{

namespace
{

constexpr unsigned kDefaultSettleMs = 10;
constexpr unsigned kDefaultSamples = 10;

// Largest share of a level its limit may grow by: a gain error of 100 % is no longer a limit.
constexpr double kMaxTolerancePerV = 1.0;

std::string volts(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f V", v);
    return text;
}

std::string codeText(std::uint16_t code)
{
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X (%+.4f V)", static_cast<unsigned>(code),
                  modul::aoutVolts(code));
    return text;
}

// A level must lie inside the input range with its whole tolerance band: at full scale the
// converter clips, so a gain error that pushes the reading further out would not be seen and
// the level would pass. `shown` is the level as the plan gives it.
void checkHeadroom(double v, const AnalogSetup& a, const std::string& path,
                   const std::string& shown, Faults& faults)
{
    const double magnitude = std::fabs(v);
    if (magnitude > a.fullScaleV)
        faults.add(path, shown + " is outside the input range +-" + num(a.fullScaleV) + " V");
    else if (magnitude + a.tolerancePerV * magnitude + a.toleranceV >= a.fullScaleV)
        faults.add(path, shown + " lies within its tolerance of the \xC2\xB1" + num(a.fullScaleV) +
                             " V range's full scale; a gain error would hide behind clipping");
}

// The fields every analog step shares: range, resolution, settle time, samples, limits.
std::optional<AnalogSetup> readAnalog(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogSetup a;
    if (const Json* r = o.raw("range_v", false))
    {
        if (const auto v = o.numberOf(*r, o.at("range_v")))
        {
            const std::uint8_t code = modul::rangeCodeOf(*v);
            if (code == 0)
                faults.add(o.at("range_v"),
                           "must be one of 10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625, not " +
                               num(*v));
            else
            {
                a.rangeCode = code;
                a.fullScaleV = *v;
            }
        }
    }
    if (const Json* r = o.raw("resolution_bits", false))
    {
        if (const auto bits = o.integerOf(*r, o.at("resolution_bits"), 0, 64))
        {
            if (*bits != 16 && *bits != 24)
                faults.add(o.at("resolution_bits"),
                           "must be 16 or 24, not " + std::to_string(*bits));
            a.resolution24 = *bits == 24;
        }
    }
    a.settleMs = static_cast<unsigned>(
        o.integer("settle_ms", false, 0, kMaxSettleMs).value_or(kDefaultSettleMs));
    a.samples = static_cast<unsigned>(
        o.integer("samples", false, 1, kMaxSamples).value_or(kDefaultSamples));
    if (const auto t = o.number("tolerance_v", true))
    {
        if (*t <= 0.0)
            faults.add(o.at("tolerance_v"), "must be greater than 0, not " + num(*t) +
                                                " (the low limit would lie above the high)");
        else if (*t >= a.fullScaleV)
            faults.add(o.at("tolerance_v"), "must be below the range's full scale " +
                                                num(a.fullScaleV) + " V, not " + num(*t));
        a.toleranceV = *t;
    }
    if (const auto k = o.number("tolerance_per_v", false))
    {
        if (*k < 0.0 || *k >= kMaxTolerancePerV)
            faults.add(o.at("tolerance_per_v"), "must be 0 or more and below " +
                                                    num(kMaxTolerancePerV) + ", not " + num(*k));
        a.tolerancePerV = *k;
    }
    a.keepRaw = o.boolean("raw").value_or(false);
    if (const auto n = o.number("max_noise_v", false))
    {
        if (*n <= 0.0)
            faults.add(o.at("max_noise_v"), "must be greater than 0, not " + num(*n));
        else if (a.samples < 2)
            faults.add(o.at("samples"), "must be at least 2 when max_noise_v is set (the noise is "
                                        "the samples' standard deviation)");
        a.maxNoiseV = *n;
    }
    if (faults.count() != before)
        return std::nullopt;
    return a;
}

std::optional<IdentificationStep> readIdentification(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    IdentificationStep s;
    s.serialRequired = o.boolean("serial_required").value_or(true);
    s.running = o.boolean("running");
    s.ioPowerOk = o.boolean("io_power_ok");
    if (const auto v = o.integer("init_status", false, 0, 3))
        s.initStatus = static_cast<int>(*v);
    s.flagsMask = static_cast<std::uint8_t>(o.integer("flags_mask", false, 0, 15).value_or(0));
    s.flagsExpected =
        static_cast<std::uint8_t>(o.integer("flags_expected", false, 0, 15).value_or(0));
    if ((s.flagsExpected & ~s.flagsMask) != 0)
        faults.add(o.at("flags_expected"), "sets flags that flags_mask does not judge (mask " +
                                               std::to_string(s.flagsMask) + ", expected " +
                                               std::to_string(s.flagsExpected) + ")");
    s.dipSwitch2 = o.boolean("dip_switch_2");
    if (faults.count() != before)
        return std::nullopt;
    return s;
}

std::optional<int> readInput(const JsonObject& o)
{
    const auto v = o.integer("input", true, 0, kAinChannels - 1);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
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
        if (analog)
            checkHeadroom(v, *analog, path, shown, faults);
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
    if (faults.count() != before || !output || !input || !analog)
        return std::nullopt;
    s.output = static_cast<int>(*output);
    s.input = *input;
    s.analog = *analog;
    return s;
}

std::optional<AnalogInputStep> readAnalogInput(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogInputStep s;
    const auto input = readInput(o);
    const auto analog = readAnalog(o, faults);
    const auto expected = o.number("expected_v", true);
    if (expected && analog)
        checkHeadroom(*expected, *analog, o.at("expected_v"), num(*expected) + " V", faults);
    if (faults.count() != before || !input || !analog || !expected)
        return std::nullopt;
    s.input = *input;
    s.expectedV = *expected;
    s.analog = *analog;
    return s;
}

// A pattern: a named sequence, "0x" and two hexadecimal digits, or a number 0..255.
bool addPattern(const Json& p, const std::string& path, const JsonObject& o, Faults& faults,
                std::vector<std::uint8_t>& out)
{
    if (p.is_string())
    {
        const auto& s = p.get_ref<const std::string&>();
        if (s == "walking_one" || s == "walking_zero")
        {
            for (int bit = 0; bit < 8; ++bit)
            {
                const auto one = static_cast<std::uint8_t>(1u << bit);
                out.push_back(s == "walking_one" ? one : static_cast<std::uint8_t>(~one));
            }
            return true;
        }
        if (s == "all_low" || s == "all_high")
        {
            out.push_back(s == "all_low" ? 0x00 : 0xFF);
            return true;
        }
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (s.size() == 4 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex(s[2]) && hex(s[3]))
        {
            out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(2), nullptr, 16)));
            return true;
        }
        faults.add(path, "unknown pattern \"" + shortText(s) +
                             "\" (walking_one, walking_zero, all_low, all_high, 0x00 .. 0xFF)");
        return false;
    }
    if (const auto v = o.integerOf(p, path, 0, 255))
    {
        out.push_back(static_cast<std::uint8_t>(*v));
        return true;
    }
    return false;
}

std::optional<DigitalLoopbackStep> readDigital(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    DigitalLoopbackStep s;
    s.settleMs = static_cast<unsigned>(o.integer("settle_ms", false, 0, kMaxSettleMs).value_or(0));
    const Json* patterns = o.raw("patterns", true);
    if (patterns != nullptr)
    {
        // Every entry gives at least one pattern: a longer array is refused before it is read.
        if (!patterns->is_array() || patterns->empty() || patterns->size() > kMaxPatterns)
            faults.add(o.at("patterns"),
                       "must be an array of 1 to " + std::to_string(kMaxPatterns) + " patterns");
        else
            for (std::size_t i = 0; i < patterns->size(); ++i)
                addPattern((*patterns)[i], o.at("patterns") + "[" + std::to_string(i) + "]", o,
                           faults, s.patterns);
        if (s.patterns.size() > kMaxPatterns)
            faults.add(o.at("patterns"),
                       "must expand to at most " + std::to_string(kMaxPatterns) + " patterns");
    }
    if (faults.count() != before || patterns == nullptr)
        return std::nullopt;
    return s;
}

std::optional<XdinStep> readXdin(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    XdinStep s;
    if (const auto e = o.integer("expected", false, 0, 1))
        s.expected = static_cast<int>(*e);
    if (faults.count() != before)
        return std::nullopt;
    return s;
}

template <class Step, std::optional<Step> (*Read)(const JsonObject&, Faults&)>
std::optional<StepBody> readAs(const JsonObject& o, Faults& faults)
{
    auto s = Read(o, faults);
    if (!s)
        return std::nullopt;
    return StepBody(std::move(*s));
}

// The fields every analog step shares, and those of the kind.
std::vector<std::string_view> analogKeys(std::initializer_list<std::string_view> own)
{
    std::vector<std::string_view> keys = {"input",           "range_v",     "resolution_bits",
                                          "settle_ms",       "samples",     "tolerance_v",
                                          "tolerance_per_v", "max_noise_v", "raw"};
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

const std::vector<StepKindEntry>& table()
{
    static const std::vector<StepKindEntry> kinds = {
        {StepKind::Identification,
         "identification",
         {"serial_required", "running", "io_power_ok", "init_status", "flags_mask",
          "flags_expected", "dip_switch_2"},
         readAs<IdentificationStep, readIdentification>,
         [](const StepBody&) -> std::string { return "Identifikace modulu"; },
         runIdentification,
         false},
        {StepKind::AnalogLoopback, "analog_loopback",
         analogKeys({"output", "levels_v", "levels_code"}),
         readAs<AnalogLoopbackStep, readLoopback>,
         [](const StepBody& b) -> std::string
         {
             const auto& s = std::get<AnalogLoopbackStep>(b);
             return "AOUT" + std::to_string(s.output) + " \xE2\x86\x92 AIN" +
                    std::to_string(s.input) + " (smyčka)";
         },
         runAnalogLoopback, true},
        {StepKind::AnalogInput, "analog_input", analogKeys({"expected_v"}),
         readAs<AnalogInputStep, readAnalogInput>,
         [](const StepBody& b) -> std::string
         {
             const auto& s = std::get<AnalogInputStep>(b);
             return "AIN" + std::to_string(s.input) + " na " + volts(s.expectedV);
         },
         runAnalogInput, false},
        {StepKind::DigitalLoopback,
         "digital_loopback",
         {"patterns", "settle_ms"},
         readAs<DigitalLoopbackStep, readDigital>,
         [](const StepBody&) -> std::string { return "DOUT \xE2\x86\x92 DIN (smyčka)"; },
         runDigitalLoopback,
         false},
        {StepKind::Xdin,
         "xdin",
         {"expected"},
         readAs<XdinStep, readXdin>,
         [](const StepBody&) -> std::string { return "XDIN0"; },
         runXdin,
         false},
    };
    return kinds;
}

} // namespace

std::span<const StepKindEntry> stepKinds()
{
    return table();
}

const StepKindEntry& stepKindEntry(StepKind kind)
{
    const auto& kinds = table();
    const auto it = std::find_if(kinds.begin(), kinds.end(),
                                 [kind](const StepKindEntry& k) { return k.kind == kind; });
    // Every kind has its entry; the plan tests go through all of them.
    return it != kinds.end() ? *it : kinds.front();
}

const StepKindEntry* findStepKind(std::string_view name)
{
    const auto& kinds = table();
    const auto it = std::find_if(kinds.begin(), kinds.end(),
                                 [name](const StepKindEntry& k) { return k.name == name; });
    return it != kinds.end() ? &*it : nullptr;
}

std::string stepKindNames()
{
    std::string s;
    for (const StepKindEntry& k : table())
        s += (s.empty() ? "" : ", ") + std::string(k.name);
    return s;
}

std::string_view stepKindName(StepKind kind)
{
    return stepKindEntry(kind).name;
}

} // namespace autotest
