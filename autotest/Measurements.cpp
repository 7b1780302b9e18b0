/*
 * Builds measurements with their ids and limits, and later fills in a value and a verdict. A
 * measurement starts in one of the ...Measurement functions, may be tightened by narrowLimits, and
 * is then passed to the matching judge function, which writes value and text and ends in judged.
 * That function sets the verdict from the limit kind and returns the failure text, empty when
 * there is nothing to report. StepIds keeps the ids apart when a step repeats a condition.
 */
#include "autotest/Measurements.h"

#include "autotest/Engine.h"
#include "autotest/StepKinds.h"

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

} // namespace

// The limit kind comes before `pass`: without a limit the verdict is Info and the failure text is
// dropped. Callers can therefore build that text unconditionally.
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

std::string hex2(unsigned v)
{
    char text[8];
    // Only the low byte is shown: 0x15A gives "0x5A".
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

std::string signedVolts(double v)
{
    return format("%+.3f V", v);
}

std::string levelCondition(double volts)
{
    // Rounding comes before the sign is looked at, so -0.0004 becomes "0v000" and not "m0v000".
    // The dot is replaced because dots separate the parts of an id: -3.3333 gives "m3v333".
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

// Changes the count with each call, so call it once per level or pattern and reuse the result for
// the ids of that reading. The third "p01" returns "p01-3".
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
    // The absolute value keeps the band the right way round at negative levels. With 0.001 per
    // volt plus 0.015 V, an expected -5 V gets a tolerance of 0.02 V, so -5.02 to -4.98.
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
        if (const auto voltages = stepKindOf(step.body).voltages)
            voltages(step, out);
    return out;
}

void narrowLimits(const Plan& plan, Measurement& m)
{
    // The loop goes on after a match, so several entries for one id combine and the tightest
    // bounds hold.
    for (const NarrowedLimit& n : plan.narrowedLimits)
    {
        if (n.id != m.id)
            continue;
        // A bound the measurement lacks is not introduced. Against an own low of 4.98, a narrowed
        // 4.99 takes effect while 4.90 changes nothing.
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
    // Judged on the value itself, not on the rounded text, so a failing value can be printed with
    // the same digits as its limit.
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
    // A latch that differs from the pattern is added to the failure text as a hint to the cause;
    // the verdict rests on DIN alone.
    if (dout != pattern)
        failure += ", registr DOUT čten " + hex2(dout);
    return judged(m, din == pattern, std::move(failure));
}

std::vector<std::string> dinBitFailures(std::uint8_t readLowWhenHigh, std::uint8_t readHighWhenLow)
{
    std::vector<std::string> failures;
    for (int bit = 0; bit < 8; ++bit)
    {
        // The shift binds tighter than the mask, so this picks out one bit. A first argument of
        // 0x04 with a second of 0 reports DIN2 as read 0 while DOUT2 was 1; a bit set in both does
        // not follow its output at all.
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
    // The text is built even when no level is expected, hence the value_or; judged discards it in
    // that case.
    return judged(m, pass,
                  "XDIN0: čteno " + m.text + ", očekáváno " +
                      std::to_string(static_cast<int>(m.expected.value_or(0))));
}

} // namespace autotest
