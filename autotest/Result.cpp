#include "autotest/Result.h"

#include <algorithm>
#include <array>
#include <utility>

namespace autotest
{

namespace
{

constexpr std::array<std::pair<Verdict, std::string_view>, 4> kNames{{
    {Verdict::Pass, "PASS"},
    {Verdict::Fail, "FAIL"},
    {Verdict::Skip, "SKIP"},
    {Verdict::Error, "ERROR"},
}};

} // namespace

std::string_view verdictName(Verdict v)
{
    for (const auto& [verdict, name] : kNames)
    {
        if (verdict == v)
        {
            return name;
        }
    }
    // Only reachable through a value cast from outside the enumeration.
    return "ERROR";
}

std::optional<Verdict> verdictFromName(std::string_view name)
{
    for (const auto& [verdict, text] : kNames)
    {
        if (text == name)
        {
            return verdict;
        }
    }
    return std::nullopt;
}

Verdict overallVerdict(const std::vector<Verdict>& verdicts)
{
    const auto any = [&](Verdict v) { return std::ranges::find(verdicts, v) != verdicts.end(); };
    if (any(Verdict::Error))
    {
        return Verdict::Error;
    }
    if (any(Verdict::Fail))
    {
        return Verdict::Fail;
    }
    return Verdict::Pass;
}

} // namespace autotest
