// Hand-made results of automatic test runs, as the engine would fill them: a healthy VORN-7241,
// one with a stuck DIN bit (FAIL), one whose module stopped answering (ERROR), one the user
// cancelled, a VORN-7240 whose output steps are skipped, and texts that try to break out of
// every format they are written into.
#pragma once

#include "autotest/Result.h"

#include <chrono>
#include <string>
#include <vector>

namespace fixtures
{

using autotest::Measurement;
using autotest::RunResult;
using autotest::StepResult;
using autotest::Verdict;
using namespace std::chrono_literals;

// 2026-12-17T05:19:36.250Z
inline std::chrono::system_clock::time_point startTime()
{
    return std::chrono::system_clock::time_point(1797484776250ms);
}

inline Measurement volts(std::string name, double value, double expected, double tolerance,
                         Verdict v = Verdict::Pass)
{
    Measurement m;
    m.name = std::move(name);
    m.value = value;
    m.expected = expected;
    m.low = expected - tolerance;
    m.high = expected + tolerance;
    m.unit = "V";
    m.verdict = v;
    return m;
}

inline Measurement pattern(std::string name, int value, int expected, Verdict v = Verdict::Pass)
{
    Measurement m;
    m.name = std::move(name);
    m.value = value;
    m.expected = expected;
    m.low = expected;
    m.high = expected;
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    m.text = text;
    m.verdict = v;
    return m;
}

inline StepResult step(std::string id, std::string kind, std::string title, Verdict v,
                       std::vector<Measurement> measurements, std::chrono::milliseconds d)
{
    StepResult s;
    s.id = std::move(id);
    s.kind = std::move(kind);
    s.title = std::move(title);
    s.verdict = v;
    s.measurements = std::move(measurements);
    s.duration = d;
    return s;
}

inline RunResult healthyRun()
{
    RunResult r;
    r.toolVersion = "1.0.0";
    r.station = "zkusebna-3";
    r.operatorName = "Jana Nováková";
    r.planName = "Standardní adaptér";
    r.planHash = "9f2c4e1b5a7d3c8e0f6a2b4d1c3e5f7a9b0c2d4e6f8a1b3c5d7e9f0a2b4c6d8e";
    r.start = startTime();
    r.startUtc = "2026-12-17T05:19:36Z";
    r.startLocal = "2026-12-17T06:19:36+01:00";
    r.duration = 4321ms;

    auto& m = r.module;
    m.implementation = "00525139-00007241-00000308-00240217";
    m.type = "VORN-7241       ";
    m.serial = "312345          ";
    m.firmware = "uP 3.08.0217    ";
    m.fpga = "FPGA 2.11.0405  ";
    m.status = "Aktivní         ";
    m.ioBoard1 = "KVA 120734      ";
    m.ioBoard2 = "???             ";
    m.deviceStatus = "44301F          ";
    m.usbSerial = "312345A";
    m.usbDescription = "VORN-7241 A";
    m.decoded.raw = m.deviceStatus;
    m.decoded.ramText = "2 MB + 2 MB";
    m.decoded.running = true;
    m.decoded.ioPowerOk = true;
    m.decoded.initStatus = 0;
    m.decoded.initText = "bez chyby";
    m.decoded.flags = 0x0F;
    m.decoded.dipSwitch2 = true;

    Measurement status;
    status.name = "Device Status";
    status.text = "44301F";
    r.steps.push_back(
        step("ident", "identification", "Identifikace modulu", Verdict::Pass, {status}, 45ms));
    r.steps.push_back(step("aout0_ain2", "analog_loopback", "Smyčka AOUT0 → AIN2", Verdict::Pass,
                           {volts("AIN2 při AOUT0 = +5.000 V", 5.0021, 5.0, 0.05),
                            volts("AIN2 při AOUT0 = -5.000 V", -4.9987, -5.0, 0.05)},
                           1210ms));
    r.steps.push_back(step("ain0_ground", "analog_input", "AIN0 na zemi", Verdict::Pass,
                           {volts("AIN0", 0.0012, 0.0, 0.02)}, 420ms));
    r.steps.push_back(step(
        "dio", "digital_loopback", "Smyčka DOUT → DIN", Verdict::Pass,
        {pattern("DIN při DOUT = 0x01", 0x01, 0x01), pattern("DIN při DOUT = 0xFF", 0xFF, 0xFF)},
        380ms));
    Measurement xdin;
    xdin.name = "XDIN0";
    xdin.value = 1;
    xdin.text = "1";
    r.steps.push_back(step("xdin", "xdin", "Vstup XDIN0", Verdict::Pass, {xdin}, 12ms));
    r.overall = Verdict::Pass;
    return r;
}

// DIN bit 3 stuck low: the digital loopback fails, the rest passes.
inline RunResult failRun()
{
    RunResult r = healthyRun();
    auto& dio = r.steps[3];
    dio.verdict = Verdict::Fail;
    dio.message = "DIN neodpovídá DOUT";
    dio.measurements = {pattern("DIN při DOUT = 0x08", 0x00, 0x08, Verdict::Fail),
                        pattern("DIN při DOUT = 0xFF", 0xF7, 0xFF, Verdict::Fail)};
    r.overall = Verdict::Fail;
    return r;
}

// The module stopped answering in the analog loopback; the steps after it did not run.
inline RunResult errorRun()
{
    RunResult r = healthyRun();
    r.steps.resize(2);
    auto& loop = r.steps[1];
    loop.verdict = Verdict::Error;
    loop.message = "Device response timeout";
    loop.measurements[1].value.reset();
    loop.measurements[1].verdict = Verdict::Error;
    r.overall = Verdict::Error;
    return r;
}

inline RunResult cancelledRun()
{
    RunResult r = healthyRun();
    r.steps.resize(3);
    r.cancelled = true;
    r.duration = 1700ms;
    return r;
}

// A VORN-7240 has no outputs: the loopback step is skipped, the run still passes.
inline RunResult vorn7240Run()
{
    RunResult r = healthyRun();
    r.module.type = "VORN-7240       ";
    r.module.serial = "307731          ";
    r.module.usbSerial = "307731A";
    auto& loop = r.steps[1];
    loop.verdict = Verdict::Skip;
    loop.message = "VORN-7240 nemá analogové výstupy";
    loop.measurements.clear();
    loop.duration = 0ms;
    return r;
}

// Puts `text` into every text of the run that comes from the module, the D2XX library, the plan
// or the user.
inline RunResult runWithText(const std::string& text)
{
    RunResult r = failRun();
    r.station = text;
    r.operatorName = text;
    r.planName = text;
    auto& m = r.module;
    for (std::string* field :
         {&m.implementation, &m.type, &m.serial, &m.firmware, &m.fpga, &m.status, &m.ioBoard1,
          &m.ioBoard2, &m.deviceStatus, &m.usbSerial, &m.usbDescription})
    {
        *field = text;
    }
    m.decoded.raw = text;
    for (auto& s : r.steps)
    {
        s.id = text;
        s.title = text;
        s.message = text;
        for (auto& meas : s.measurements)
        {
            meas.name = text;
            meas.text = text;
            meas.unit = text;
        }
    }
    return r;
}

} // namespace fixtures
