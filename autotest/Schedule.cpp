#include "autotest/Schedule.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <variant>

namespace autotest
{

namespace
{

constexpr std::uint16_t kAoutZeroCode = 32768;
constexpr std::uint64_t kExchangesPerCapture = 3; // request, count, FIFO read
constexpr std::uint64_t kStartExchanges = 3;      // stop, configuration, start
constexpr std::uint64_t kDividerExchanges = 1;
constexpr std::uint64_t kExchangesPerPattern = 2; // DOUT write, DIN read

// How a start uses one of its inputs.
struct ChannelUse
{
    modul::AinChannelConfig config;
    bool loopback = false;
    int output = 0; // of a loopback
};

// A start while steps are put into it. The tasks' slots hold their channel until the start is
// complete and the channels' positions in a capture are known.
struct Building
{
    std::map<int, ChannelUse> channels;
    std::array<std::vector<LevelTask>, kAoutChannels> lanes; // each output's levels in order
    std::vector<InputTask> inputs;
    std::vector<std::size_t> steps;

    std::size_t captureBytes() const
    {
        std::size_t bytes = 0;
        for (const auto& [channel, use] : channels)
            bytes += use.config.resolution24 ? 3 : 2;
        return bytes;
    }

    bool takes(int channel, const ChannelUse& use) const
    {
        const auto it = channels.find(channel);
        if (it == channels.end())
            return captureBytes() + (use.config.resolution24 ? 3 : 2) <= modul::kAinCaptureLimit;
        const ChannelUse& had = it->second;
        return had.config.rangeCode == use.config.rangeCode &&
               had.config.resolution24 == use.config.resolution24 && had.loopback == use.loopback &&
               (!use.loopback || had.output == use.output);
    }
};

modul::AinChannelConfig configOf(const AnalogSetup& a)
{
    return {a.rangeCode, a.resolution24};
}

Building& startFor(std::vector<Building>& building, int channel, const ChannelUse& use)
{
    for (Building& b : building)
        if (b.takes(channel, use))
            return b;
    return building.emplace_back();
}

MeasurementStart finish(Building& b)
{
    MeasurementStart s;
    std::map<int, std::size_t> slotOf;
    for (const auto& [channel, use] : b.channels)
    {
        slotOf[channel] = s.setup.channels.size();
        s.setup.channels.push_back(channel);
        s.setup.perChannel.push_back(use.config);
    }
    s.steps = std::move(b.steps);
    std::sort(s.steps.begin(), s.steps.end());

    const std::size_t phases = std::max(b.lanes[0].size(), b.lanes[1].size());
    for (std::size_t p = 0; p < phases; ++p)
    {
        Phase phase;
        for (std::size_t o = 0; o < b.lanes.size(); ++o)
        {
            if (p >= b.lanes[o].size())
                continue;
            LevelTask task = b.lanes[o][p];
            task.slot = slotOf[static_cast<int>(task.slot)];
            phase.codes[o] = task.code;
            phase.captures = std::max(phase.captures, task.samples);
            phase.settleMs = std::max(phase.settleMs, task.settleMs);
            phase.levels.push_back(task);
        }
        s.phases.push_back(std::move(phase));
    }

    s.firstCaptureMs = modul::kAinStartMs;
    unsigned inputSamples = 0;
    for (InputTask task : b.inputs)
    {
        task.slot = slotOf[static_cast<int>(task.slot)];
        s.firstCaptureMs = std::max(s.firstCaptureMs, task.settleMs);
        inputSamples = std::max(inputSamples, task.samples);
        s.inputs.push_back(task);
    }
    // The inputs take their samples from the loopbacks' captures; what those do not give is
    // captured at the end.
    if (s.phases.empty())
        s.phases.emplace_back();
    unsigned captures = 0;
    for (const Phase& phase : s.phases)
        captures += phase.captures;
    if (captures < inputSamples)
        s.phases.back().captures += inputSamples - captures;
    return s;
}

} // namespace

std::size_t levelCount(const AnalogLoopbackStep& s)
{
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
    if (i < s.levelsV.size())
        return s.levelsV[i];
    return modul::aoutVolts(levelCode(s, i));
}

Schedule makeSchedule(const Plan& plan, std::span<const std::size_t> steps)
{
    Schedule schedule;
    std::vector<Building> building;
    // Only what a plan reader lets through is laid out: a step on an input or output the
    // module does not have gets no traffic.
    auto channelOk = [](int input) { return input >= 0 && input < kAinChannels; };
    for (const std::size_t index : steps)
    {
        if (index >= plan.steps.size())
            continue;
        std::visit(
            [&](const auto& body)
            {
                using Body = std::decay_t<decltype(body)>;
                if constexpr (std::is_same_v<Body, IdentificationStep>)
                    schedule.immediate.push_back(index);
                else if constexpr (std::is_same_v<Body, DigitalLoopbackStep> ||
                                   std::is_same_v<Body, XdinStep>)
                    schedule.background.push_back(index);
                else if constexpr (std::is_same_v<Body, AnalogInputStep>)
                {
                    if (!channelOk(body.input))
                        return;
                    const ChannelUse use{configOf(body.analog), false, 0};
                    Building& b = startFor(building, body.input, use);
                    b.channels.emplace(body.input, use);
                    b.inputs.push_back({index, static_cast<std::size_t>(body.input),
                                        std::max(body.analog.samples, 1u), body.analog.settleMs});
                    b.steps.push_back(index);
                }
                else
                {
                    if (!channelOk(body.input) || body.output < 0 || body.output >= kAoutChannels)
                        return;
                    const ChannelUse use{configOf(body.analog), true, body.output};
                    Building& b = startFor(building, body.input, use);
                    b.channels.emplace(body.input, use);
                    const auto output = static_cast<std::size_t>(body.output);
                    for (std::size_t i = 0; i < levelCount(body); ++i)
                        b.lanes[output].push_back({index, i, body.output, levelCode(body, i),
                                                   static_cast<std::size_t>(body.input),
                                                   std::max(body.analog.samples, 1u),
                                                   body.analog.settleMs});
                    b.steps.push_back(index);
                }
            },
            plan.steps[index].body);
    }
    for (Building& b : building)
        schedule.starts.push_back(finish(b));
    return schedule;
}

PlanCost planCost(const Plan& plan, double roundTripMs)
{
    std::vector<std::size_t> all(plan.steps.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const Schedule schedule = makeSchedule(plan, all);

    PlanCost cost;
    std::array<std::optional<std::uint16_t>, kAoutChannels> aout;
    bool dividerSet = false;
    double t = 0.0;
    std::optional<double> lastOutputWrite;
    auto setOutputs = [&](const Phase& phase)
    {
        bool change = false;
        for (std::size_t o = 0; o < aout.size(); ++o)
            change = change || (phase.codes[o] && aout[o] != phase.codes[o]);
        if (!change)
            return;
        // Both outputs go in one write: the one the phase leaves alone keeps its level, or
        // gets 0 V when it has none yet.
        for (std::size_t o = 0; o < aout.size(); ++o)
            aout[o] = phase.codes[o] ? *phase.codes[o] : aout[o].value_or(kAoutZeroCode);
        ++cost.outputWrites;
        t += roundTripMs;
        lastOutputWrite = t;
    };
    for (const MeasurementStart& start : schedule.starts)
    {
        // The first phase's outputs are set before the start, so that they settle during it.
        setOutputs(start.phases.front());
        const std::uint64_t n = kStartExchanges + (dividerSet ? 0 : kDividerExchanges);
        dividerSet = true;
        cost.startExchanges += n;
        t += static_cast<double>(n) * roundTripMs;
        double due = t + start.firstCaptureMs;
        for (std::size_t p = 0; p < start.phases.size(); ++p)
        {
            const Phase& phase = start.phases[p];
            if (p > 0)
                setOutputs(phase);
            if (lastOutputWrite)
                due = std::max(due, *lastOutputWrite + phase.settleMs);
            for (unsigned c = 0; c < phase.captures; ++c)
            {
                if (t < due)
                {
                    cost.analogWaitsMs += due - t;
                    t = due;
                }
                due = t + plan.minCaptureIntervalMs;
                t += static_cast<double>(kExchangesPerCapture) * roundTripMs;
                ++cost.captures;
            }
        }
    }

    double backgroundWaitsMs = 0.0;
    std::optional<std::uint8_t> dout;
    for (const std::size_t index : schedule.background)
    {
        if (const auto* d = std::get_if<DigitalLoopbackStep>(&plan.steps[index].body))
        {
            cost.backgroundExchanges += kExchangesPerPattern * d->patterns.size();
            backgroundWaitsMs += static_cast<double>(d->settleMs) * d->patterns.size();
            if (!d->patterns.empty())
                dout = d->patterns.back();
        }
        else
            ++cost.backgroundExchanges;
    }

    // The measurement is stopped whatever it did; the outputs and DOUT only when not at 0.
    cost.safeStateWrites = 1 + (aout[0] == kAoutZeroCode && aout[1] == kAoutZeroCode ? 0 : 1) +
                           (dout == std::uint8_t{0} ? 0 : 1);
    const std::uint64_t analog =
        cost.startExchanges + kExchangesPerCapture * cost.captures + cost.outputWrites;
    cost.exchanges = analog + cost.backgroundExchanges + cost.safeStateWrites;
    const auto ms = [roundTripMs](std::uint64_t n) { return static_cast<double>(n) * roundTripMs; };
    cost.boundMs =
        std::max({ms(cost.exchanges), ms(analog + cost.safeStateWrites) + cost.analogWaitsMs,
                  ms(cost.backgroundExchanges + cost.safeStateWrites) + backgroundWaitsMs});
    return cost;
}

} // namespace autotest
