#include "autotest/Result.h"

#include <array>
#include <utility>

namespace autotest
{

namespace
{

constexpr std::array<std::pair<Verdict, std::string_view>, 4> kNames = {{
    {Verdict::Pass, "PASS"},
    {Verdict::Fail, "FAIL"},
    {Verdict::Skip, "SKIP"},
    {Verdict::Error, "ERROR"},
}};

} // namespace

std::string_view verdictName(Verdict v)
{
    for (const auto& [verdict, name] : kNames)
        if (verdict == v)
            return name;
    return "ERROR";
}

std::optional<Verdict> verdictFromName(std::string_view name)
{
    for (const auto& [verdict, text] : kNames)
        if (text == name)
            return verdict;
    return std::nullopt;
}

Verdict overallVerdict(const std::vector<Verdict>& verdicts)
{
    bool failed = false;
    for (const Verdict v : verdicts)
    {
        if (v == Verdict::Error)
            return Verdict::Error;
        failed = failed || v == Verdict::Fail;
    }
    return failed ? Verdict::Fail : Verdict::Pass;
}

} // namespace autotest
