// Plans the engine's tests and benchmark run: the previous production plan (levels -5, 0 and
// +5 V on each output in turn) and the production plan with complementary DAC codes on both
// outputs side by side and one 24-bit capture, written here as the plan reader of this tree
// takes them.
#pragma once

#include "autotest/Plan.h"
#include "module/Analog.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace testplans
{

// The steps common to both production plans around the loopbacks.
inline std::string productionPlan(const std::string& name, const std::string& loopbacks)
{
    return R"({"version": 1, "name": ")" + name + R"(", "modules": ["VORN-7240", "VORN-7241"],
  "steps": [
    {"id": "identification", "kind": "identification", "serial_required": true,
     "running": true, "io_power_ok": true, "init_status": 0, "flags_mask": 1,
     "flags_expected": 1},
    {"id": "ain0-ground", "kind": "analog_input", "input": 0, "expected_v": 0.0,
     "tolerance_v": 0.01, "max_noise_v": 0.002, "settle_ms": 10, "samples": 20},
    {"id": "ain1-ground", "kind": "analog_input", "input": 1, "expected_v": 0.0,
     "tolerance_v": 0.01, "max_noise_v": 0.002, "settle_ms": 10, "samples": 20},
    )" + loopbacks +
           R"(,
    {"id": "dout-din", "kind": "digital_loopback",
     "patterns": ["walking_one", "walking_zero", "all_low", "all_high"]},
    {"id": "xdin0", "kind": "xdin"}
  ]})";
}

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

// Gives the loopback step `id` these DAC codes as its levels (volts as the codes make them).
inline void setLevelCodes(autotest::Plan& plan, const std::string& id,
                          const std::vector<std::uint16_t>& codes)
{
    for (autotest::PlanStep& s : plan.steps)
        if (s.id == id)
        {
            auto& body = std::get<autotest::AnalogLoopbackStep>(s.body);
            body.levelCodes = codes;
            body.levelsV.clear();
            for (const std::uint16_t c : codes)
                body.levelsV.push_back(modul::aoutVolts(c));
        }
}

// The previous production plan: -5, 0 and +5 V on AOUT0, then on AOUT1.
inline autotest::Plan previousPlan()
{
    return parsed(productionPlan("Standardní adaptér (dřívější)",
                                 loopback("aout0-ain2", 0, 2, "[-5.0, 0.0, 5.0]") + ",\n" +
                                     loopback("aout1-ain3", 1, 3, "[-5.0, 0.0, 5.0]")));
}

// Complementary codes on the two outputs at once, so that every DAC bit from bit 7 up is
// seen at 0 and at 1 and the two channels always differ; then AIN2 at 24 bits.
inline autotest::Plan complementaryPlan()
{
    autotest::Plan plan = parsed(productionPlan(
        "Standardní adaptér",
        loopback("aout0-ain2", 0, 2, "[-3.333, 3.333]") + ",\n" +
            loopback("aout1-ain3", 1, 3, "[3.333, -3.333]") + ",\n" +
            R"({"id": "aout0-ain2-24bit", "kind": "analog_loopback", "output": 0, "input": 2,
                "levels_v": [3.333], "tolerance_v": 0.005, "max_noise_v": 0.001,
                "resolution_bits": 24, "settle_ms": 20, "samples": 5})"));
    setLevelCodes(plan, "aout0-ain2", {0x5555, 0xAAAA});
    setLevelCodes(plan, "aout1-ain3", {0xAAAA, 0x5555});
    setLevelCodes(plan, "aout0-ain2-24bit", {0xAAAA});
    return plan;
}

} // namespace testplans
