#include "autotest/Plan.h"

#include "autotest/Sha256.h"
#include "module/Analog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

namespace autotest
{

namespace
{

using nlohmann::json;

// A plan is a page of text; anything this large is not one.
constexpr std::size_t kMaxPlanBytes = 1 << 20;
constexpr std::size_t kMaxTextLength = 200;
constexpr std::size_t kMaxIdLength = 64;

constexpr unsigned kDefaultSettleMs = 10;
constexpr unsigned kDefaultSamples = 10;

// Numbers in messages: short, and exact enough to see what was written.
std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string typeName(const json& j)
{
    switch (j.type())
    {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "an integer";
    case json::value_t::number_float:
        return "a number with a fraction";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

// Collects the faults of one plan, each with the path of the field it concerns.
class Faults
{
public:
    explicit Faults(std::vector<std::string>& out) : out_(out) {}
    void add(const std::string& path, const std::string& what)
    {
        out_.push_back(path + ": " + what);
    }
    std::size_t count() const { return out_.size(); }

private:
    std::vector<std::string>& out_;
};

// One JSON object of the plan: its known keys, and typed reads of its fields that report what
// is missing or wrong under the field's path.
class Object
{
public:
    Object(const json& j, std::string path, Faults& faults, std::vector<std::string_view> known)
        : j_(j), path_(std::move(path)), faults_(faults), known_(std::move(known))
    {
        if (!j_.is_object())
        {
            faults_.add(path_.empty() ? "plan" : path_, "must be an object, not " + typeName(j_));
            return;
        }
        ok_ = true;
        for (const auto& item : j_.items())
            if (std::find(known_.begin(), known_.end(), item.key()) == known_.end())
                faults_.add(at(item.key()), "unknown key (known here: " + knownList() + ")");
    }

    bool ok() const { return ok_; }
    std::string at(std::string_view key) const
    {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    const json* raw(std::string_view key, bool required) const
    {
        if (!ok_)
            return nullptr;
        const auto it = j_.find(key);
        if (it == j_.end())
        {
            if (required)
                faults_.add(at(key), "missing");
            return nullptr;
        }
        return &*it;
    }

    std::optional<std::string> text(std::string_view key, bool required) const
    {
        const json* v = raw(key, required);
        if (v == nullptr)
            return std::nullopt;
        if (!v->is_string())
            return wrong(key, "a string", *v);
        const auto& s = v->get_ref<const std::string&>();
        if (s.empty() || s.size() > kMaxTextLength)
        {
            faults_.add(at(key), "must hold 1 to " + std::to_string(kMaxTextLength) + " bytes");
            return std::nullopt;
        }
        return s;
    }

    std::optional<bool> boolean(std::string_view key) const
    {
        const json* v = raw(key, false);
        if (v == nullptr)
            return std::nullopt;
        if (!v->is_boolean())
            return wrong(key, "true or false", *v);
        return v->get<bool>();
    }

    std::optional<double> number(std::string_view key, bool required) const
    {
        const json* v = raw(key, required);
        if (v == nullptr)
            return std::nullopt;
        return numberOf(*v, at(key));
    }

    std::optional<double> numberOf(const json& v, const std::string& path) const
    {
        if (!v.is_number())
        {
            faults_.add(path, "must be a number, not " + typeName(v));
            return std::nullopt;
        }
        const double d = v.get<double>();
        if (!std::isfinite(d))
        {
            faults_.add(path, "must be a finite number");
            return std::nullopt;
        }
        return d;
    }

    // A whole number within lo..hi.
    std::optional<long long> integer(std::string_view key, bool required, long long lo,
                                     long long hi) const
    {
        const json* v = raw(key, required);
        if (v == nullptr)
            return std::nullopt;
        return integerOf(*v, at(key), lo, hi);
    }

    std::optional<long long> integerOf(const json& v, const std::string& path, long long lo,
                                       long long hi) const
    {
        if (!v.is_number_integer())
        {
            faults_.add(path, "must be a whole number, not " + typeName(v));
            return std::nullopt;
        }
        bool inside = false;
        long long n = 0;
        if (v.is_number_unsigned())
        {
            const auto u = v.get<std::uint64_t>();
            inside = u <= static_cast<std::uint64_t>(hi) && static_cast<long long>(u) >= lo;
            n = inside ? static_cast<long long>(u) : 0;
        }
        else
        {
            n = v.get<std::int64_t>();
            inside = n >= lo && n <= hi;
        }
        if (!inside)
        {
            faults_.add(path, "must be " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + v.dump());
            return std::nullopt;
        }
        return n;
    }

private:
    std::nullopt_t wrong(std::string_view key, const std::string& want, const json& v) const
    {
        faults_.add(at(key), "must be " + want + ", not " + typeName(v));
        return std::nullopt;
    }

    std::string knownList() const
    {
        std::string s;
        for (const auto k : known_)
            s += (s.empty() ? "" : ", ") + std::string(k);
        return s;
    }

    const json& j_;
    std::string path_;
    Faults& faults_;
    std::vector<std::string_view> known_;
    bool ok_ = false;
};

// nlohmann keeps the last of two equal keys without a word; a plan with a key given twice is
// ambiguous, so the parser's callback records where that happens.
class DuplicateKeys
{
public:
    bool event(int depth, json::parse_event_t e, const json& parsed)
    {
        (void)depth;
        switch (e)
        {
        case json::parse_event_t::object_start:
            frames_.push_back(Frame{true, {}, {}, 0});
            break;
        case json::parse_event_t::array_start:
            frames_.push_back(Frame{false, {}, {}, 0});
            break;
        case json::parse_event_t::key:
        {
            Frame& f = frames_.back();
            f.key = parsed.get<std::string>();
            if (!f.keys.insert(f.key).second)
                found_.push_back(path() + ": key given twice");
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            frames_.pop_back();
            elementDone();
            break;
        case json::parse_event_t::value:
            elementDone();
            break;
        }
        return true;
    }

    const std::vector<std::string>& found() const { return found_; }

private:
    struct Frame
    {
        bool object;
        std::set<std::string> keys;
        std::string key;
        std::size_t index;
    };

    void elementDone()
    {
        if (!frames_.empty() && !frames_.back().object)
            ++frames_.back().index;
    }

    std::string path() const
    {
        std::string p;
        for (const Frame& f : frames_)
        {
            if (f.object)
                p += (p.empty() ? "" : ".") + f.key;
            else
                p += "[" + std::to_string(f.index) + "]";
        }
        return p.empty() ? "plan" : p;
    }

    std::vector<Frame> frames_;
    std::vector<std::string> found_;
};

bool validId(const std::string& id)
{
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(),
                       [](char c)
                       {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                       });
}

std::string volts(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f V", v);
    return text;
}

// The fields every analog step shares: range, resolution, settle time, samples, limits.
std::optional<AnalogSetup> readAnalog(const Object& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogSetup a;
    if (const json* r = o.raw("range_v", false))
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
    if (const json* r = o.raw("resolution_bits", false))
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

std::optional<IdentificationStep> readIdentification(const Object& o, Faults& faults)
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

std::optional<int> readInput(const Object& o)
{
    const auto v = o.integer("input", true, 0, kAinChannels - 1);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

std::optional<AnalogLoopbackStep> readLoopback(const Object& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogLoopbackStep s;
    const auto output = o.integer("output", true, 0, kAoutChannels - 1);
    const auto input = readInput(o);
    const auto analog = readAnalog(o, faults);
    const json* levels = o.raw("levels_v", true);
    if (levels != nullptr)
    {
        if (!levels->is_array() || levels->empty() || levels->size() > kMaxLevels)
            faults.add(o.at("levels_v"),
                       "must be an array of 1 to " + std::to_string(kMaxLevels) + " voltages");
        else
            for (std::size_t i = 0; i < levels->size(); ++i)
            {
                const std::string path = o.at("levels_v") + "[" + std::to_string(i) + "]";
                const auto v = o.numberOf((*levels)[i], path);
                if (!v)
                    continue;
                if (std::fabs(*v) > kAoutLimitV)
                    faults.add(path, num(*v) + " V is outside the outputs' span -10 V to +10 V");
                else if (analog && std::fabs(*v) > analog->fullScaleV)
                    faults.add(path, num(*v) + " V is outside the input range +-" +
                                         num(analog->fullScaleV) + " V");
                s.levelsV.push_back(*v);
            }
    }
    if (faults.count() != before || !output || !input || !analog)
        return std::nullopt;
    s.output = static_cast<int>(*output);
    s.input = *input;
    s.analog = *analog;
    return s;
}

std::optional<AnalogInputStep> readAnalogInput(const Object& o, Faults& faults)
{
    const std::size_t before = faults.count();
    AnalogInputStep s;
    const auto input = readInput(o);
    const auto analog = readAnalog(o, faults);
    const auto expected = o.number("expected_v", true);
    if (expected && analog && std::fabs(*expected) > analog->fullScaleV)
        faults.add(o.at("expected_v"), num(*expected) + " V is outside the input range +-" +
                                           num(analog->fullScaleV) + " V");
    if (faults.count() != before || !input || !analog || !expected)
        return std::nullopt;
    s.input = *input;
    s.expectedV = *expected;
    s.analog = *analog;
    return s;
}

// A pattern: a named sequence, "0x" and two hexadecimal digits, or a number 0..255.
bool addPattern(const json& p, const std::string& path, const Object& o, Faults& faults,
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
        faults.add(path, "unknown pattern \"" + s +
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

std::optional<DigitalLoopbackStep> readDigital(const Object& o, Faults& faults)
{
    const std::size_t before = faults.count();
    DigitalLoopbackStep s;
    s.settleMs = static_cast<unsigned>(o.integer("settle_ms", false, 0, kMaxSettleMs).value_or(0));
    const json* patterns = o.raw("patterns", true);
    if (patterns != nullptr)
    {
        if (!patterns->is_array() || patterns->empty())
            faults.add(o.at("patterns"), "must be a non-empty array of patterns");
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

std::string defaultTitle(const PlanStep& step)
{
    switch (step.kind)
    {
    case StepKind::Identification:
        return "Identifikace modulu";
    case StepKind::AnalogLoopback:
    {
        const auto& s = std::get<AnalogLoopbackStep>(step.body);
        return "AOUT" + std::to_string(s.output) + " \xE2\x86\x92 AIN" + std::to_string(s.input) +
               " (smyčka)";
    }
    case StepKind::AnalogInput:
    {
        const auto& s = std::get<AnalogInputStep>(step.body);
        return "AIN" + std::to_string(s.input) + " na " + volts(s.expectedV);
    }
    case StepKind::DigitalLoopback:
        return "DOUT \xE2\x86\x92 DIN (smyčka)";
    case StepKind::Xdin:
        return "XDIN0";
    }
    return {};
}

const std::array<std::pair<StepKind, std::string_view>, 5> kKinds = {{
    {StepKind::Identification, "identification"},
    {StepKind::AnalogLoopback, "analog_loopback"},
    {StepKind::AnalogInput, "analog_input"},
    {StepKind::DigitalLoopback, "digital_loopback"},
    {StepKind::Xdin, "xdin"},
}};

std::vector<std::string_view> keysOf(StepKind kind)
{
    std::vector<std::string_view> keys = {"id", "kind", "title"};
    const std::vector<std::string_view> analog = {"input",      "range_v", "resolution_bits",
                                                  "settle_ms",  "samples", "tolerance_v",
                                                  "max_noise_v"};
    switch (kind)
    {
    case StepKind::Identification:
        keys.insert(keys.end(), {"serial_required", "running", "io_power_ok", "init_status",
                                 "flags_mask", "flags_expected", "dip_switch_2"});
        break;
    case StepKind::AnalogLoopback:
        keys.insert(keys.end(), analog.begin(), analog.end());
        keys.insert(keys.end(), {"output", "levels_v"});
        break;
    case StepKind::AnalogInput:
        keys.insert(keys.end(), analog.begin(), analog.end());
        keys.push_back("expected_v");
        break;
    case StepKind::DigitalLoopback:
        keys.insert(keys.end(), {"patterns", "settle_ms"});
        break;
    case StepKind::Xdin:
        keys.push_back("expected");
        break;
    }
    return keys;
}

std::optional<PlanStep> readStep(const json& j, const std::string& path, Faults& faults)
{
    if (!j.is_object())
    {
        faults.add(path, "must be an object, not " + typeName(j));
        return std::nullopt;
    }
    const auto kindIt = j.find("kind");
    if (kindIt == j.end() || !kindIt->is_string())
    {
        faults.add(path + ".kind", kindIt == j.end() ? "missing" : "must be a string");
        return std::nullopt;
    }
    const auto& kindName = kindIt->get_ref<const std::string&>();
    const auto kind = std::find_if(kKinds.begin(), kKinds.end(),
                                   [&](const auto& k) { return k.second == kindName; });
    if (kind == kKinds.end())
    {
        faults.add(path + ".kind", "unknown step kind \"" + kindName +
                                       "\" (identification, analog_loopback, analog_input, "
                                       "digital_loopback, xdin)");
        return std::nullopt;
    }

    const std::size_t before = faults.count();
    const Object o(j, path, faults, keysOf(kind->first));
    PlanStep step;
    step.kind = kind->first;
    if (const auto id = o.text("id", true))
    {
        if (!validId(*id))
            faults.add(o.at("id"),
                       "must be 1 to 64 letters, digits, '_', '-' or '.', not \"" + *id + "\"");
        step.id = *id;
    }
    const auto title = o.text("title", false);

    bool read = false;
    switch (step.kind)
    {
    case StepKind::Identification:
        if (auto s = readIdentification(o, faults))
            step.body = *s, read = true;
        break;
    case StepKind::AnalogLoopback:
        if (auto s = readLoopback(o, faults))
            step.body = std::move(*s), read = true;
        break;
    case StepKind::AnalogInput:
        if (auto s = readAnalogInput(o, faults))
            step.body = *s, read = true;
        break;
    case StepKind::DigitalLoopback:
        if (auto s = readDigital(o, faults))
            step.body = std::move(*s), read = true;
        break;
    case StepKind::Xdin:
    {
        XdinStep s;
        if (const auto e = o.integer("expected", false, 0, 1))
            s.expected = static_cast<int>(*e);
        step.body = s;
        read = true;
        break;
    }
    }
    if (!read || faults.count() != before)
        return std::nullopt;
    step.title = title.value_or(defaultTitle(step));
    return step;
}

void readPlan(const json& doc, Faults& faults, Plan& plan)
{
    const Object o(doc, "", faults, {"version", "name", "description", "modules", "steps"});
    if (!o.ok())
        return;
    if (const json* v = o.raw("version", true); v != nullptr && *v != kPlanVersion)
        faults.add("version", "must be " + std::to_string(kPlanVersion) +
                                  " (the plan format this program reads), not " + v->dump());
    plan.name = o.text("name", true).value_or("");
    plan.description = o.text("description", false).value_or("");

    if (const json* m = o.raw("modules", true))
    {
        if (!m->is_array() || m->empty())
            faults.add("modules", "must be a non-empty array of module types");
        else
            for (std::size_t i = 0; i < m->size(); ++i)
            {
                const std::string path = "modules[" + std::to_string(i) + "]";
                const json& t = (*m)[i];
                const std::string type = t.is_string() ? t.get<std::string>() : std::string();
                if (type != kVorn7240 && type != kVorn7241)
                    faults.add(path, "must be \"VORN-7240\" or \"VORN-7241\", not " + t.dump());
                else if (std::find(plan.modules.begin(), plan.modules.end(), type) !=
                         plan.modules.end())
                    faults.add(path, "names " + type + " twice");
                else
                    plan.modules.push_back(type);
            }
    }
    const bool withOutputs =
        std::find(plan.modules.begin(), plan.modules.end(), kVorn7241) != plan.modules.end();

    const json* steps = o.raw("steps", true);
    if (steps == nullptr)
        return;
    if (!steps->is_array() || steps->empty() || steps->size() > kMaxSteps)
    {
        faults.add("steps", "must be an array of 1 to " + std::to_string(kMaxSteps) + " steps");
        return;
    }
    std::set<std::string> ids;
    for (std::size_t i = 0; i < steps->size(); ++i)
    {
        const std::string path = "steps[" + std::to_string(i) + "]";
        const json& j = (*steps)[i];
        // Checked on the raw step, so that they are reported even when the step has faults of
        // its own.
        if (j.is_object())
        {
            const auto id = j.find("id");
            if (id != j.end() && id->is_string() && !ids.insert(id->get<std::string>()).second)
                faults.add(path + ".id", "\"" + id->get<std::string>() +
                                             "\" is already the id of an earlier step");
            const auto kind = j.find("kind");
            if (kind != j.end() && *kind == "analog_loopback" && !plan.modules.empty() &&
                !withOutputs)
                faults.add(path + ".output",
                           "the plan is for the VORN-7240 only, which has no analog outputs");
        }
        auto step = readStep(j, path, faults);
        if (!step)
            continue;
        plan.steps.push_back(std::move(*step));
    }
}

} // namespace

std::string_view stepKindName(StepKind kind)
{
    for (const auto& [k, name] : kKinds)
        if (k == kind)
            return name;
    return "?";
}

PlanParse parsePlan(std::string_view text)
{
    PlanParse result;
    Faults faults(result.errors);
    if (text.size() > kMaxPlanBytes)
    {
        faults.add("plan", "larger than 1 MiB; not a test plan");
        return result;
    }
    DuplicateKeys duplicates;
    json doc;
    try
    {
        doc = json::parse(text.begin(), text.end(),
                          [&duplicates](int depth, json::parse_event_t e, json& parsed)
                          { return duplicates.event(depth, e, parsed); });
    }
    catch (const json::exception& e)
    {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without the
        // library's own prefix.
        std::string what = e.what();
        const auto end = what.find("] ");
        faults.add("plan", end == std::string::npos ? what : what.substr(end + 2));
        return result;
    }
    for (const std::string& d : duplicates.found())
        result.errors.push_back(d);

    Plan plan;
    readPlan(doc, faults, plan);
    if (!result.errors.empty())
        return result;
    // Keys sorted, no blanks: reformatting the file or reordering its keys keeps the hash.
    plan.hash = sha256Hex(doc.dump());
    result.plan = std::move(plan);
    return result;
}

Plan defaultPlan()
{
    PlanParse p = parsePlan(defaultPlanText());
    // The built-in plan is checked by the tests; it cannot fail here.
    return p.plan ? std::move(*p.plan) : Plan{};
}

} // namespace autotest
