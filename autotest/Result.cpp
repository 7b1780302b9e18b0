/*
 * Turns verdicts and limit kinds into their report spellings and back, and folds the verdicts of a
 * run's steps into one. Both directions search the same table, so a spelling that is written can
 * be read again. The fallbacks differ: an enumerator without a row gets a fixed text, while a text
 * without a row gives nullopt.
 */
#include "autotest/Result.h"

#include <array>
#include <utility>

namespace autotest
{

namespace
{

// A new enumerator needs a row here and a larger count; without its row it would be reported as
// "ERROR".
constexpr std::array<std::pair<Verdict, std::string_view>, 6> kNames = {{
    {Verdict::Pass, "PASS"},
    {Verdict::Fail, "FAIL"},
    {Verdict::Skip, "SKIP"},
    {Verdict::Error, "ERROR"},
    {Verdict::Info, "INFO"},
    {Verdict::NotJudged, "NOT_JUDGED"},
}};

constexpr std::array<std::pair<LimitKind, std::string_view>, 5> kLimitNames = {{
    {LimitKind::Range, "range"},
    {LimitKind::AtLeast, "at_least"},
    {LimitKind::AtMost, "at_most"},
    {LimitKind::Equal, "equal"},
    {LimitKind::None, "none"},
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
    bool passed = false;
    for (const Verdict v : verdicts)
    {
        // Returning at once ranks ERROR above a FAIL already seen.
        if (v == Verdict::Error)
            return Verdict::Error;
        failed = failed || v == Verdict::Fail;
        passed = passed || v == Verdict::Pass;
    }
    // An empty list sets neither flag and so ends as NotJudged.
    return failed ? Verdict::Fail : passed ? Verdict::Pass : Verdict::NotJudged;
}

std::string_view limitKindName(LimitKind kind)
{
    for (const auto& [k, name] : kLimitNames)
        if (k == kind)
            return name;
    return "none";
}

std::optional<LimitKind> limitKindFromName(std::string_view name)
{
    for (const auto& [k, text] : kLimitNames)
        if (text == name)
            return k;
    return std::nullopt;
}

} // namespace autotest
