// Arbitrary bytes as a test plan file. The reader must answer with a plan or with its faults,
// never both and never neither; every fault a short line, their number bounded; a plan it
// accepts stays within the bounds the engine relies on, and reading it again gives the same.
#include "autotest/Plan.h"
#include "module/Analog.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{

// What a refused plan's messages promise: a line each, a hundred listed at most (and the line
// that counts the rest).
constexpr std::size_t kMaxMessageBytes = 600;
constexpr std::size_t kMaxMessages = 101;

void Overit(bool podminka)
{
    if (!podminka)
        __builtin_trap();
}

void OveritPlan(const autotest::Plan& plan)
{
    Overit(!plan.name.empty() && !plan.modules.empty());
    Overit(!plan.steps.empty() && plan.steps.size() <= autotest::kMaxSteps);
    Overit(plan.hash.size() == 64);
    Overit(plan.minCaptureIntervalMs >= 1 && plan.minCaptureIntervalMs <= 1000);
    const bool vystupy = std::find(plan.modules.begin(), plan.modules.end(), autotest::kVorn7241) !=
                         plan.modules.end();
    for (const autotest::PlanStep& s : plan.steps)
    {
        Overit(!s.id.empty() && s.id.size() <= 40 && !s.title.empty());
        Overit(std::all_of(
            s.id.begin(), s.id.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }));
        Overit(!autotest::stepKindName(s.kind).empty());
        if (const auto* l = std::get_if<autotest::AnalogLoopbackStep>(&s.body))
        {
            Overit(vystupy);
            Overit(!l->levelsV.empty() && l->levelsV.size() <= autotest::kMaxLevels);
            Overit(l->output >= 0 && l->output < autotest::kAoutChannels);
            Overit(l->input >= 0 && l->input < autotest::kAinChannels);
            Overit(l->levelCodes.size() == l->levelsV.size());
            // Every level with its tolerance band stays below full scale, where clipping
            // would hide a gain error.
            for (const double v : l->levelsV)
                Overit(std::fabs(v) * (1.0 + l->analog.tolerancePerV) + l->analog.toleranceV <
                       l->analog.fullScaleV);
        }
        if (const auto* a = std::get_if<autotest::AnalogInputStep>(&s.body))
        {
            Overit(a->input >= 0 && a->input < autotest::kAinChannels);
            Overit(a->analog.samples >= 1 && a->analog.samples <= autotest::kMaxSamples);
            Overit(a->analog.settleMs <= autotest::kMaxSettleMs);
            Overit(a->analog.toleranceV > 0 && a->analog.toleranceV < a->analog.fullScaleV);
            Overit(modul::fullScaleOf(a->analog.rangeCode) == a->analog.fullScaleV);
        }
        if (const auto* d = std::get_if<autotest::DigitalLoopbackStep>(&s.body))
            Overit(!d->patterns.empty() && d->patterns.size() <= autotest::kMaxPatterns);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const autotest::PlanParse p = autotest::parsePlan(text);
    Overit(p.plan.has_value() != !p.errors.empty());
    Overit(p.errors.size() <= kMaxMessages);
    for (const std::string& e : p.errors)
        Overit(!e.empty() && e.size() <= kMaxMessageBytes && e.find('\n') == std::string::npos);
    if (p.plan)
    {
        OveritPlan(*p.plan);
        const autotest::PlanParse again = autotest::parsePlan(text);
        Overit(again.plan && again.plan->hash == p.plan->hash);
    }
    return 0;
}
