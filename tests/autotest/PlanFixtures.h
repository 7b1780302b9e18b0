// Plans the engine's tests and benchmark build on: a loopback step as JSON text, a plan parsed
// or refused loudly, and the previous production plan (levels -5, 0 and +5 V on each output),
// kept in the repository, with which the older engine tests keep their levels and messages.
#pragma once

#include "autotest/Plan.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testplans
{

inline std::string loopback(const std::string& id, int output, int input, const std::string& levels,
                            const std::string& extra = "")
{
    return R"({"id": ")" + id + R"(", "kind": "analog_loopback", "output": )" +
           std::to_string(output) + R"(, "input": )" + std::to_string(input) + R"(, "levels_v": )" +
           levels +
           R"(, "tolerance_v": 0.02, "max_noise_v": 0.002, "settle_ms": 20, "samples": 10)" +
           extra + "}";
}

inline autotest::Plan parsed(const std::string& text)
{
    autotest::PlanParse p = autotest::parsePlan(text);
    if (!p.plan)
        throw std::runtime_error(p.errors.empty() ? "plan refused" : p.errors.front());
    return *p.plan;
}

inline autotest::Plan previousPlan()
{
    std::ifstream in(VORN_PLANS_DIR "/standardni-v1.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parsed(text.str());
}

} // namespace testplans
