// The XDIN step: the level of the external digital input XDIN0.
#pragma once

#include <optional>

namespace autotest
{

struct StepKindEntry;

struct XdinStep
{
    std::optional<int> expected; // 0 or 1; nullopt: read and reported, not judged

    static StepKindEntry entry(); // "xdin"
};

} // namespace autotest
