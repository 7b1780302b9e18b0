// The built-in plans as the command line finds them by key, for as long as the plan library
// carries only the default plan: the production plan under its key. The plan library's own
// table replaces this file.
#include "autotest/Plan.h"

#include <array>

namespace autotest
{

std::span<const BuiltinPlan> builtinPlans()
{
    static const std::array<BuiltinPlan, 1> plans{{{"standardni", defaultPlanText()}}};
    return plans;
}

std::optional<Plan> builtinPlan(std::string_view key)
{
    for (const BuiltinPlan& p : builtinPlans())
        if (p.key == key)
            return parsePlan(p.text).plan;
    return std::nullopt;
}

} // namespace autotest
