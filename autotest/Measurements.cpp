#include "autotest/Measurements.h"
#include "autotest/Schedule.h"

#include "autotest/Engine.h"
#include "module/DeviceStatus.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace autotest
{

namespace
{

std::string format(const char* fmt, double v)
{
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

std::string trimmed(const std::string& s)
{
    return std::string(text::paddingTrimmed(s));
}

// A judged value: PASS or FAIL (INFO without a limit); the failure's text when it failed.
std::string judged(Measurement& m, bool pass, std::string failure)
{
    if (m.limit == LimitKind::None)
    {
        m.verdict = Verdict::Info;
        return {};
    }
    m.verdict = pass ? Verdict::Pass : Verdict::Fail;
    return pass ? std::string() : std::move(failure);
}

Measurement equalMeasurement(std::string id, std::string name, std::string unit)
{
    Measurement m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.unit = std::move(unit);
    m.limit = LimitKind::Equal;
    return m;
}

} // namespace

std::string hex2(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

std::string signedVolts(double v)
{
    return format("%+.3f V", v);
}

std::string levelCondition(double volts)
{
    std::string digits = format("%.3f", std::fabs(volts));
    std::replace(digits.begin(), digits.end(), '.', 'v');
    if (digits == "0v000" || std::isnan(volts))
        return "0v000";
    return (volts < 0 ? "m" : "p") + digits;
}

std::string patternCondition(std::uint8_t pattern)
{
    char text[8];
    std::snprintf(text, sizeof text, "p%02x", static_cast<unsigned>(pattern));
    return text;
}

std::string StepIds::condition(const std::string& condition)
{
    for (auto& [text, uses] : seen_)
        if (text == condition)
            return condition + "-" + std::to_string(++uses);
    seen_.emplace_back(condition, 1);
    return condition;
}

std::string StepIds::id(const std::string& condition, const std::string& quantity) const
{
    return stepId_ + "." + condition + "." + quantity;
}

Measurement meanMeasurement(std::string id, std::string name, const AnalogSetup& a, double expected)
{
    Measurement m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.unit = "V";
    m.limit = LimitKind::Range;
    m.expected = expected;
    const double tolerance = a.tolerancePerV * std::fabs(expected) + a.toleranceV;
    m.low = expected - tolerance;
    m.high = expected + tolerance;
    return m;
}

Measurement noiseMeasurement(std::string id, std::string name, const AnalogSetup& a)
{
    Measurement m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.unit = "V";
    m.limit = a.maxNoiseV ? LimitKind::AtMost : LimitKind::None;
    m.high = a.maxNoiseV;
    return m;
}

std::vector<Measurement> planVoltageMeasurements(const Plan& plan)
{
    std::vector<Measurement> out;
    for (const PlanStep& step : plan.steps)
    {
        StepIds ids(step.id);
        const auto both = [&](const std::string& condition, const AnalogSetup& a, double expected)
        {
            const auto id = [&](const char* quantity)
            { return condition.empty() ? ids.id(quantity) : ids.id(condition, quantity); };
            out.push_back(meanMeasurement(id("mean"), {}, a, expected));
            out.push_back(noiseMeasurement(id("sigma"), {}, a));
        };
        if (const auto* input = std::get_if<AnalogInputStep>(&step.body))
            both({}, input->analog, input->expectedV);
        else if (const auto* loop = std::get_if<AnalogLoopbackStep>(&step.body))
            for (std::size_t i = 0; i < levelCount(*loop); ++i)
            {
                const double volts = levelVolts(*loop, i);
                both(ids.condition(levelCondition(volts)), loop->analog, volts);
            }
    }
    return out;
}

void narrowLimits(const Plan& plan, Measurement& m)
{
    for (const NarrowedLimit& n : plan.narrowedLimits)
    {
        if (n.id != m.id)
            continue;
        if (n.low && m.low)
            m.low = std::max(*m.low, *n.low);
        if (n.high && m.high)
            m.high = std::min(*m.high, *n.high);
    }
}

std::string judgeVoltage(Measurement& m, double value, bool resolution24)
{
    const char* f = resolution24 ? "%.6f" : "%.4f";
    m.value = value;
    m.text = format(f, value);
    const bool pass = withinLimits(value, m.low, m.high);
    std::string failure = m.name + ": " + m.text + " " + m.unit;
    if (m.low && m.high)
        failure += " mimo meze " + format(f, *m.low) + " až " + format(f, *m.high);
    else if (m.high)
        failure += " nad mezí " + format(f, *m.high);
    else if (m.low)
        failure += " pod mezí " + format(f, *m.low);
    failure += " " + m.unit;
    return judged(m, pass, std::move(failure));
}

std::vector<std::string> judgeIdentification(const IdentificationStep& s, const Plan& plan,
                                             const ModuleIdentity& module, const StepIds& ids,
                                             std::vector<Measurement>& out)
{
    std::vector<std::string> failures;
    auto keep = [&](Measurement& m, bool pass, const std::string& failure)
    {
        std::string f = judged(m, pass, failure);
        if (!f.empty())
            failures.push_back(std::move(f));
        out.push_back(std::move(m));
    };
    const DecodedDeviceStatus& d = module.decoded;
    {
        const std::string type = trimmed(module.type);
        Measurement m = equalMeasurement(ids.id("type"), "Typ modulu", "text");
        m.text = type;
        const bool known =
            std::find(plan.modules.begin(), plan.modules.end(), type) != plan.modules.end();
        std::string expected;
        for (const std::string& t : plan.modules)
            expected += (expected.empty() ? "" : " nebo ") + t;
        keep(m, known, "Typ modulu: \"" + type + "\", očekáván " + expected);
    }
    if (s.serialRequired)
    {
        const std::string serial = trimmed(module.serial);
        Measurement m = equalMeasurement(ids.id("serial"), "Výrobní číslo modulu", "text");
        m.text = serial;
        const bool present = !serial.empty() && std::all_of(serial.begin(), serial.end(),
                                                            [](char c)
                                                            {
                                                                const auto b =
                                                                    static_cast<unsigned char>(c);
                                                                return b >= 0x20 && b != 0x7F;
                                                            });
        keep(m, present, "Výrobní číslo modulu chybí nebo je nečitelné");
    }
    auto flag =
        [&](const char* quantity, const char* name, std::optional<bool> want, modul::StatusBit bit)
    {
        if (!want)
            return;
        const std::optional<bool> got = modul::statusBit(d, bit);
        Measurement m = equalMeasurement(ids.id(quantity), name, "bit");
        m.expected = *want ? 1.0 : 0.0;
        if (got)
            m.value = *got ? 1.0 : 0.0;
        m.text = modul::statusBitText(bit, got);
        keep(m, got == want,
             std::string(name) + ": " + m.text + ", očekáváno " + modul::statusBitText(bit, want));
    };
    flag("running", "Device Status / Režim", s.running, modul::StatusBit::Running);
    flag("io-power", "Device Status / Napájení I/O desek", s.ioPowerOk, modul::StatusBit::IoPower);
    if (s.initStatus)
    {
        Measurement m =
            equalMeasurement(ids.id("init-status"), "Device Status / Status inicializace", "code");
        m.expected = *s.initStatus;
        if (d.initStatus)
            m.value = *d.initStatus;
        m.text = (d.initStatus ? std::to_string(*d.initStatus) : std::string("?")) + " (" +
                 d.initText + ")";
        keep(m, d.initStatus == s.initStatus,
             "Device Status / Status inicializace: " + m.text + ", očekáváno " +
                 std::to_string(*s.initStatus) + " (" + modul::initStatusText(*s.initStatus) + ")");
    }
    if (s.flagsMask != 0)
    {
        // The value is the judged bits, so that it compares with the expected one; the text
        // shows all four.
        Measurement m = equalMeasurement(ids.id("flags"), "Device Status / Flags", "bitmask");
        m.expected = s.flagsExpected;
        if (d.flags)
            m.value = *d.flags & s.flagsMask;
        m.text = d.flags ? hex2(*d.flags) : "???";
        const bool ok = d.flags && (*d.flags & s.flagsMask) == s.flagsExpected;
        keep(m, ok,
             "Device Status / Flags: " + m.text + ", v bitech " + hex2(s.flagsMask) +
                 " očekáváno " + hex2(s.flagsExpected));
    }
    flag("dip-switch-2", "Device Status / DIP SW segment 2", s.dipSwitch2,
         modul::StatusBit::DipSwitch2);
    return failures;
}

Measurement dinMeasurement(std::string id, std::uint8_t pattern)
{
    Measurement m = equalMeasurement(std::move(id), "DIN při DOUT = " + hex2(pattern), "bitmask");
    m.expected = pattern;
    return m;
}

std::string judgeDin(Measurement& m, std::uint8_t pattern, std::uint8_t dout, std::uint8_t din)
{
    m.value = din;
    m.text = hex2(din);
    std::string failure = m.name + ": čteno " + m.text;
    if (dout != pattern)
        failure += ", registr DOUT čten " + hex2(dout);
    return judged(m, din == pattern, std::move(failure));
}

std::vector<std::string> dinBitFailures(std::uint8_t readLowWhenHigh, std::uint8_t readHighWhenLow)
{
    std::vector<std::string> failures;
    for (int bit = 0; bit < 8; ++bit)
    {
        const bool low = (readLowWhenHigh >> bit & 1) != 0;
        const bool high = (readHighWhenLow >> bit & 1) != 0;
        if (low || high)
            failures.push_back("DIN" + std::to_string(bit) +
                               (low && high ? ": nesleduje DOUT" + std::to_string(bit)
                                : low       ? ": čteno 0 při DOUT" + std::to_string(bit) + " = 1"
                                      : ": čteno 1 při DOUT" + std::to_string(bit) + " = 0"));
    }
    return failures;
}

Measurement xdinMeasurement(std::string id, std::optional<int> expected)
{
    Measurement m = equalMeasurement(std::move(id), "XDIN0", "bit");
    if (expected)
        m.expected = *expected;
    else
        m.limit = LimitKind::None;
    return m;
}

std::string judgeXdin(Measurement& m, int bit)
{
    m.value = bit;
    m.text = std::to_string(bit);
    const bool pass = !m.expected || *m.expected == bit;
    return judged(m, pass,
                  "XDIN0: čteno " + m.text + ", očekáváno " +
                      std::to_string(static_cast<int>(m.expected.value_or(0))));
}

} // namespace autotest
