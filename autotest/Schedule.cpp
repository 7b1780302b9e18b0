/*
 * Groups a plan's steps into measurement starts and works out the least time and traffic they
 * cost. makeSchedule sorts steps by the traffic their kind declares and collects the sampled ones
 * in Building records, which finish turns into MeasurementStart records once no more steps can
 * join. planCost lays out the whole plan the same way, then walks the starts with a simulated
 * clock to count exchanges and waits.
 */
#include "autotest/Schedule.h"

#include "autotest/StepKinds.h"
#include "module/Analog.h"

#include <algorithm>
#include <map>

namespace autotest
{

using modul::kAoutZeroCode;

namespace
{

constexpr std::uint64_t kExchangesPerCapture = 3; // request, count, FIFO read
constexpr std::uint64_t kStartExchanges = 3;      // stop, configuration, start
constexpr std::uint64_t kDividerExchanges = 1;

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
    // Keyed by channel number, so iterating gives the ascending order that finish numbers the
    // slots in.
    std::map<int, ChannelUse> channels;
    std::array<std::vector<LevelTask>, kAoutChannels> lanes; // each output's levels in order
    std::vector<InputTask> inputs;
    std::vector<std::size_t> steps;

    // A 24-bit channel takes 3 bytes of each capture and any other 2, so a 12-byte capture holds
    // four of the first or six of the second.
    std::size_t captureBytes() const
    {
        std::size_t bytes = 0;
        for (const auto& [channel, use] : channels)
            bytes += use.config.resolution24 ? 3 : 2;
        return bytes;
    }

    // A new channel only needs room: with 11 bytes in use, even a 2-byte channel is refused. A
    // channel already present adds no bytes, but must match in range, resolution and use, because
    // one start configures it once for all its steps.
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

// First fit, so a later step may join an earlier start. The reference points into the vector and
// is valid only until the next call that adds a start.
Building& startFor(std::vector<Building>& building, int channel, const ChannelUse& use)
{
    for (Building& b : building)
        if (b.takes(channel, use))
            return b;
    return building.emplace_back();
}

// Moves the step list out of the record, so it can run only once for each Building.
MeasurementStart finish(Building& b)
{
    MeasurementStart s;
    std::map<int, std::size_t> slotOf;
    for (const auto& [channel, use] : b.channels)
    {
        // The size before the push is the channel's position: channels 2, 5 and 9 get slots 0, 1
        // and 2.
        slotOf[channel] = s.setup.channels.size();
        s.setup.channels.push_back(channel);
        s.setup.perChannel.push_back(use.config);
    }
    s.steps = std::move(b.steps);
    std::sort(s.steps.begin(), s.steps.end());

    // The longer lane sets the number of phases. With 5 levels on one output and 3 on the other,
    // the last two phases carry no code for the shorter one.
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
            // Tasks of a phase share its captures, so the largest request covers them all: 4 and
            // 10 samples need 10 captures, not 14.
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
    // If the phases give 15 captures and an input needs 20, the last phase gets 5 more. The
    // comparison also keeps the unsigned subtraction from wrapping.
    if (captures < inputSamples)
        s.phases.back().captures += inputSamples - captures;
    return s;
}

} // namespace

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
        const StepBody& body = plan.steps[index].body;
        const StepKindEntry& kind = stepKindOf(body);
        if (kind.traffic == StepTraffic::None)
            schedule.immediate.push_back(index);
        else if (kind.traffic == StepTraffic::Background)
            schedule.background.push_back(index);
        else
        {
            const SampledInput in = kind.sampled(body);
            if (!channelOk(in.input) ||
                (in.output && (*in.output < 0 || *in.output >= kAoutChannels)))
                continue;
            const ChannelUse use{configOf(in.analog), in.output.has_value(), in.output.value_or(0)};
            Building& b = startFor(building, in.input, use);
            // Leaves an existing entry as it is, which is harmless because startFor returned a
            // start whose entry matches this use.
            b.channels.emplace(in.input, use);
            if (in.output)
            {
                const auto output = static_cast<std::size_t>(*in.output);
                // Steps looping back the same output within a start queue their levels one after
                // another in its lane. At least one sample is asked for, so that each level gets a
                // capture.
                for (std::size_t i = 0; i < in.levelCodes.size(); ++i)
                    b.lanes[output].push_back(
                        {index, i, *in.output, in.levelCodes[i], static_cast<std::size_t>(in.input),
                         std::max(in.analog.samples, 1u), in.analog.settleMs});
            }
            else
                b.inputs.push_back({index, static_cast<std::size_t>(in.input),
                                    std::max(in.analog.samples, 1u), in.analog.settleMs});
            b.steps.push_back(index);
        }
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
    // Empty means the level is not known yet, so the first phase that names a code always causes a
    // write.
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
        // Taken after the round trip is added, so settling counts from the end of the write.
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
        // The earliest time the next capture may begin; the settle time and the capture spacing
        // below can move it later.
        double due = t + start.firstCaptureMs;
        for (std::size_t p = 0; p < start.phases.size(); ++p)
        {
            const Phase& phase = start.phases[p];
            if (p > 0)
                setOutputs(phase);
            // Applies even when this phase wrote nothing, since the outputs may still be settling
            // from an earlier write.
            if (lastOutputWrite)
                due = std::max(due, *lastOutputWrite + phase.settleMs);
            for (unsigned c = 0; c < phase.captures; ++c)
            {
                if (t < due)
                {
                    cost.analogWaitsMs += due - t;
                    t = due;
                }
                // Set before the clock advances, so spacing runs from the beginning of one capture
                // to the beginning of the next. At a 2 ms round trip a capture takes 6 ms, which
                // leaves 14 ms of a 20 ms interval to wait.
                due = t + plan.minCaptureIntervalMs;
                t += static_cast<double>(kExchangesPerCapture) * roundTripMs;
                ++cost.captures;
            }
        }
    }

    BackgroundCost background;
    for (const std::size_t index : schedule.background)
    {
        const StepBody& body = plan.steps[index].body;
        stepKindOf(body).cost(body, background);
    }
    cost.backgroundExchanges = background.exchanges;
    const double backgroundWaitsMs = background.waitsMs;
    const std::optional<std::uint8_t> dout = background.dout;

    // The measurement is stopped whatever it did; the outputs and DOUT only when not at 0.
    cost.safeStateWrites = 1 + (aout[0] == kAoutZeroCode && aout[1] == kAoutZeroCode ? 0 : 1) +
                           (dout == std::uint8_t{0} ? 0 : 1);
    const std::uint64_t analog =
        cost.startExchanges + kExchangesPerCapture * cost.captures + cost.outputWrites;
    cost.exchanges = analog + cost.backgroundExchanges + cost.safeStateWrites;
    const auto ms = [roundTripMs](std::uint64_t n) { return static_cast<double>(n) * roundTripMs; };
    // Each of the three is a lower bound, so the largest holds. At 2 ms, with 100 analog, 20
    // background and 2 safe-state exchanges and 100 ms of analog waits, they are 244, 304 and 44
    // ms: the background's 40 ms fit inside the waits and the bound is 304.
    cost.boundMs =
        std::max({ms(cost.exchanges), ms(analog + cost.safeStateWrites) + cost.analogWaitsMs,
                  ms(cost.backgroundExchanges + cost.safeStateWrites) + backgroundWaitsMs});
    return cost;
}

} // namespace autotest
