/*
 * Writes patterns to DOUT one after another, reads each back on DIN and reports the faulty bits.
 * readDigital expands the plan's entries into a flat list of bytes, and operations and cost tell
 * the schedule how much work that list makes. Each call of runPattern handles one pattern and
 * keeps its place in StepState::next; the call for the last pattern sums up the failures and
 * finishes the step. The run's KnownState is updated on the way, since the safe state depends on
 * what DOUT was left at.
 */
#include "autotest/kinds/DigitalLoopback.h"

#include "autotest/Measurements.h"
#include "autotest/StepKinds.h"
#include "autotest/StepRunner.h"
#include "driver/M_VORN7240_LKX.h"
#include "module/Registers.h"

#include <array>
#include <cctype>

namespace autotest
{

namespace
{

constexpr std::uint64_t kExchangesPerPattern = 2; // DOUT write, DIN read

// A pattern: a named sequence, "0x" and two hexadecimal digits, or a number 0..255.
bool addPattern(const Json& p, const std::string& path, const JsonObject& o, Faults& faults,
                std::vector<std::uint8_t>& out)
{
    if (p.is_string())
    {
        const auto& s = p.get_ref<const std::string&>();
        if (s == "walking_one" || s == "walking_zero")
        {
            // Eight patterns from one entry: walking_one gives 0x01, 0x02 up to 0x80, walking_zero
            // 0xFE, 0xFD up to 0x7F. The complement is computed as an int, so the cast cuts it
            // back to the eight bits.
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
        // Exactly two digits are required, so "0x5A" gives 90 and "0x5" is refused; the fixed
        // length also makes the indexing valid.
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
    // Without the key there is no settle time, unlike the analog steps with their default of 10
    // ms.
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
        // The array's length alone does not bound the list, because a walking entry counts eight
        // times: 32 of them make 256 and pass, 33 make 264 and are refused.
        if (s.patterns.size() > kMaxPatterns)
            faults.add(o.at("patterns"),
                       "must expand to at most " + std::to_string(kMaxPatterns) + " patterns");
    }
    if (faults.count() != before || patterns == nullptr)
        return std::nullopt;
    return s;
}

// One operation per pattern, in the plan's order.
std::size_t operations(const StepBody& b)
{
    return std::get<DigitalLoopbackStep>(b).patterns.size();
}

// The step's next pattern: written to DOUT, read back on DIN after the settle time.
void runPattern(StepRunner& runner, std::size_t step)
{
    const auto& s = std::get<DigitalLoopbackStep>(runner.plan().steps[step].body);
    StepState& st = runner.state(step);
    // In range as long as this runs once per operation, since operations counts one per pattern.
    const std::uint8_t pattern = s.patterns[st.next];
    std::array<std::uint8_t, 2> dio{}; // the DOUT latch and DIN
    runner.exchange({step},
                    [&]
                    {
                        runner.checkCancel();
                        const std::array<std::uint8_t, 1> out = {pattern};
                        StepRunner::check(modul::writeRegisters(VORN7240_REG_DOUT, out));
                    });
    // Reached after a successful write, because check stops the run otherwise. Recording it any
    // earlier could make the safe state skip a DOUT write that is still needed.
    runner.known().dout = pattern;
    runner.wait(s.settleMs);
    runner.exchange({step},
                    [&]
                    {
                        runner.checkCancel();
                        // One read fetches both bytes, so the latch and the input that judgeDin
                        // receives belong together.
                        StepRunner::check(modul::readRegisters(VORN7240_REG_DIO, dio));
                    });

    const std::uint8_t din = dio[1];
    Measurement m = dinMeasurement(st.ids.id(st.ids.condition(patternCondition(pattern))), pattern);
    std::string failure = judgeDin(m, pattern, dio[0], din);
    if (!failure.empty())
        st.failures.push_back(std::move(failure));
    runner.result(step).measurements.push_back(std::move(m));
    // More patterns to come: the step stays open, and the next call carries on from next.
    if (++st.next < s.patterns.size())
        return;
    // One line per faulty bit says more than one per pattern: the bits read 0 while their
    // DOUT was 1, and those read 1 while it was 0, over every pattern as read.
    if (!st.failures.empty())
    {
        std::uint8_t readLowWhenHigh = 0;
        std::uint8_t readHighWhenLow = 0;
        for (const Measurement& reading : runner.result(step).measurements)
        {
            const auto written = static_cast<std::uint8_t>(reading.expected.value_or(0));
            const auto got = static_cast<std::uint8_t>(reading.value.value_or(0));
            // Written 0x03 and read 0x01 sets bit 1 in the first mask; written 0x00 and read 0x80
            // sets bit 7 in the second. The masks gather over all patterns, so a bit that fails in
            // several is still one bit.
            readLowWhenHigh |= written & ~got;
            readHighWhenLow |= ~written & got;
        }
        st.failures = dinBitFailures(readLowWhenHigh, readHighWhenLow);
    }
    runner.finish(step);
}

void cost(const StepBody& b, BackgroundCost& c)
{
    const auto& s = std::get<DigitalLoopbackStep>(b);
    // The sums are added to what other steps have put in: 8 patterns with 5 ms add 16 exchanges
    // and 40 ms. dout is replaced instead, as the last pattern is what stays on the output; an
    // empty list leaves it alone.
    c.exchanges += kExchangesPerPattern * s.patterns.size();
    c.waitsMs += static_cast<double>(s.settleMs) * s.patterns.size();
    if (!s.patterns.empty())
        c.dout = s.patterns.back();
}

// The pattern being read.
std::optional<Measurement> interrupted(const PlanStep& step, StepState& st)
{
    const auto& s = std::get<DigitalLoopbackStep>(step.body);
    // next moves on after a pattern's measurement is stored, so it points at the one without a
    // record, or past the end when all are read.
    if (st.next >= s.patterns.size())
        return std::nullopt;
    const std::uint8_t p = s.patterns[st.next];
    return dinMeasurement(st.ids.id(st.ids.condition(patternCondition(p))), p);
}

} // namespace

StepKindEntry DigitalLoopbackStep::entry()
{
    // A background step supplies operations, operate and cost where the measured kinds supply
    // sampled and judgeSamples.
    return {
        .name = "digital_loopback",
        .keys = {"patterns", "settle_ms"},
        .read = readBody<readDigital>,
        .title = [](const StepBody&) -> std::string { return "DOUT \xE2\x86\x92 DIN (smyčka)"; },
        .traffic = StepTraffic::Background,
        .operations = operations,
        .operate = runPattern,
        .cost = cost,
        .interrupted = interrupted,
    };
}

} // namespace autotest
