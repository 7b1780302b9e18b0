// The full plan for the standard test adapter, for incoming inspection and repairs: the
// production plan and a loopback in every other input range, at about 60 % of its full scale,
// the outputs again complementary. plans/uplny.json holds the same text; a test keeps them alike.
#include "autotest/Plan.h"

namespace autotest
{

// The view points into a string literal, so it stays valid for the whole run and the caller frees
// nothing. The steps shared with defaultPlanText() are written out again here rather than taken
// from it, so a change to one of them, such as a tolerance or a settle time, has to be made in
// both texts. The range loopbacks stand between the 24-bit step and the digital loopback, in pairs
// from 5 V down to 0.15625 V, AOUT0 first and AOUT1 with the same two codes in the opposite order.
std::string_view fullPlanText()
{
    // The delimiter "plan" is needed: the title of the last step contains a closing parenthesis
    // followed by a quote, which would end a raw string without one. The range levels lie equally
    // far on both sides of 0x8000, the 0 V code, so each pair adds up to 0x10000. For 5 V, 0xA666
    // is 9830 above and 0x599A 9830 below, 0.3 of the half span, or 3 V on a 10 V scale, which is
    // 60 % of 5 V. The distance halves with the range: 4915, 2458, 1229, 614, 307. tolerance_v
    // halves too, from 0.01 to 0.0025, then stays at 0.002.
    return R"plan({
  "version": 1,
  "name": "Standardní adaptér – úplná zkouška",
  "description": "Vstupní kontrola a opravy: výrobní zkouška a smyčka AOUT → AIN v každém rozsahu vstupů.",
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
      "id": "aout0-ain2-r5v",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 5 V",
      "output": 0,
      "input": 2,
      "levels_code": ["0x599A", "0xA666"],
      "tolerance_v": 0.01,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.002,
      "range_v": 5,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r5v",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 5 V",
      "output": 1,
      "input": 3,
      "levels_code": ["0xA666", "0x599A"],
      "tolerance_v": 0.01,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.002,
      "range_v": 5,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-r2v5",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 2,5 V",
      "output": 0,
      "input": 2,
      "levels_code": ["0x6CCD", "0x9333"],
      "tolerance_v": 0.005,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.002,
      "range_v": 2.5,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r2v5",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 2,5 V",
      "output": 1,
      "input": 3,
      "levels_code": ["0x9333", "0x6CCD"],
      "tolerance_v": 0.005,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.002,
      "range_v": 2.5,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-r1v25",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 1,25 V",
      "output": 0,
      "input": 2,
      "levels_code": ["0x7666", "0x899A"],
      "tolerance_v": 0.0025,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 1.25,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r1v25",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 1,25 V",
      "output": 1,
      "input": 3,
      "levels_code": ["0x899A", "0x7666"],
      "tolerance_v": 0.0025,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 1.25,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-r0v625",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 625 mV",
      "output": 0,
      "input": 2,
      "levels_code": ["0x7B33", "0x84CD"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.625,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r0v625",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 625 mV",
      "output": 1,
      "input": 3,
      "levels_code": ["0x84CD", "0x7B33"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.625,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-r0v3125",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 312 mV",
      "output": 0,
      "input": 2,
      "levels_code": ["0x7D9A", "0x8266"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.3125,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r0v3125",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 312 mV",
      "output": 1,
      "input": 3,
      "levels_code": ["0x8266", "0x7D9A"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.3125,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout0-ain2-r0v15625",
      "kind": "analog_loopback",
      "title": "AOUT0 → AIN2, rozsah ± 156 mV",
      "output": 0,
      "input": 2,
      "levels_code": ["0x7ECD", "0x8133"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.15625,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
    },
    {
      "id": "aout1-ain3-r0v15625",
      "kind": "analog_loopback",
      "title": "AOUT1 → AIN3, rozsah ± 156 mV",
      "output": 1,
      "input": 3,
      "levels_code": ["0x8133", "0x7ECD"],
      "tolerance_v": 0.002,
      "tolerance_per_v": 0.002,
      "max_noise_v": 0.001,
      "range_v": 0.15625,
      "resolution_bits": 16,
      "settle_ms": 20,
      "samples": 10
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
