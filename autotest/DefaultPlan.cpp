// The production plan for the standard test adapter: AOUT0 -> AIN2, AOUT1 -> AIN3, AIN0 and AIN1
// on analog ground, DOUTi -> DINi, XDIN0 open. The outputs carry complementary codes at the same
// time, so every DAC bit from bit 7 up is seen at 0 and at 1 and a short between the two outputs
// or the two inputs shows. plans/standardni.json and docs/manual/plans.md hold the same text;
// the tests keep the three alike.
#include "autotest/Plan.h"

namespace autotest
{

std::string_view defaultPlanText()
{
    return R"plan({
  "version": 1,
  "name": "Standardní adaptér",
  "description": "Výrobní zkouška modulu na standardním zkušebním adaptéru.",
  "modules": ["VORN-7240", "VORN-7241"],
  "min_capture_interval_ms": 20,
  "steps": [
    {
      "id": "identification",
      "kind": "identification",
      "title": "Identifikace modulu",
      "serial_required": true,
      "running": true,
      "io_power_ok": true,
      "init_status": 0,
      "flags_mask": 1,
      "flags_expected": 1
    },
    {
      "id": "ain0-ground",
      "kind": "analog_input",
      "title": "AIN0 na analogové zemi",
      "input": 0,
      "expected_v": 0.0,
      "tolerance_v": 0.01,
      "max_noise_v": 0.002,
      "range_v": 10,
      "resolution_bits": 16,
      "settle_ms": 10,
      "samples": 20
    },
    {
      "id": "ain1-ground",
      "kind": "analog_input",
      "title": "AIN1 na analogové zemi",
      "input": 1,
      "expected_v": 0.0,
      "tolerance_v": 0.01,
      "max_noise_v": 0.002,
      "range_v": 10,
      "resolution_bits": 16,
      "settle_ms": 10,
      "samples": 20
    },
    {
      "id": "aout0-ain2",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2",
      "output": 0,
      "input": 2,
      "levels_code": ["0x5555", "0xAAAA"],
      "tolerance_v": 0.02,
      "max_noise_v": 0.002,
      "range_v": 10,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3",
      "output": 1,
      "input": 3,
      "levels_code": ["0xAAAA", "0x5555"],
      "tolerance_v": 0.02,
      "max_noise_v": 0.002,
      "range_v": 10,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-24bit",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, 24 bitů",
      "output": 0,
      "input": 2,
      "levels_code": ["0xAAAA"],
      "tolerance_v": 0.02,
      "max_noise_v": 0.002,
      "range_v": 10,
      "resolution_bits": 24,
      "settle_ms": 20,
      "samples": 5
    },
    {
      "id": "dout-din",
      "kind": "digital_loopback",
      "title": "DOUT → DIN",
      "patterns": ["walking_one", "walking_zero", "all_low", "all_high"],
      "settle_ms": 0
    },
    {
      "id": "xdin0",
      "kind": "xdin",
      "title": "XDIN0 (nezapojen)"
    }
  ]
}
)plan";
}

} // namespace autotest
