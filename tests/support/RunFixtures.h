// Hand-made results of automatic test runs, as the engine would fill them: a healthy VORN-7241,
// one with a stuck DIN bit (FAIL), one whose module stopped answering (ERROR), one the user
// cancelled, a VORN-7240 whose output steps are skipped, one that judged nothing (NOT_JUDGED),
// one that kept its raw samples, one whose safe state failed, and texts that try to break out of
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

inline Measurement volts(std::string id, std::string name, double value, double expected,
                         double tolerance, Verdict v = Verdict::Pass)
{
    Measurement m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.value = value;
    m.expected = expected;
    m.low = expected - tolerance;
    m.high = expected + tolerance;
    m.unit = "V";
    m.verdict = v;
    return m;
}

inline Measurement pattern(std::string id, std::string name, int value, int expected,
                           Verdict v = Verdict::Pass)
{
    Measurement m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.limit = autotest::LimitKind::Equal;
    m.unit = "bitmask";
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
    r.runId = "3f0c9a52-7d1e-4b6a-9c2d-5e8f1a7b3c40";
    r.toolVersion = "1.0.0";
    r.d2xxVersion = "1.4.27";
    r.station = "zkusebna-3";
    r.fixture = "ADAPTER-STD-07";
    r.lot = "Z-2026-0412";
    r.attempt = 2;
    r.operatorName = "Jana Nováková";
    r.planName = "Standardní adaptér";
    r.planHash = "9f2c4e1b5a7d3c8e0f6a2b4d1c3e5f7a9b0c2d4e6f8a1b3c5d7e9f0a2b4c6d8e";
    r.planText = R"({"version": 1, "name": "Standardní adaptér", "steps": []})";
    r.safeState = true;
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
    status.id = "ident.device-status";
    status.name = "Device Status";
    status.limit = autotest::LimitKind::None;
    status.unit = "text";
    status.text = "44301F";
    status.verdict = Verdict::Info;
    Measurement init;
    init.id = "ident.init-status";
    init.name = "Status inicializace";
    init.limit = autotest::LimitKind::Equal;
    init.value = 0;
    init.expected = 0;
    init.low = 0;
    init.high = 0;
    init.unit = "code";
    init.text = "0";
    r.steps.push_back(step("ident", "identification", "Identifikace modulu", Verdict::Pass,
                           {status, init}, 45ms));
    r.steps.push_back(
        step("aout0_ain2", "analog_loopback", "Smyčka AOUT0 → AIN2", Verdict::Pass,
             {volts("aout0_ain2.p5v000.mean", "AIN2 při AOUT0 = +5.000 V", 5.0021, 5.0, 0.05),
              volts("aout0_ain2.m5v000.mean", "AIN2 při AOUT0 = -5.000 V", -4.9987, -5.0, 0.05)},
             1210ms));
    r.steps.push_back(step("ain0_ground", "analog_input", "AIN0 na zemi", Verdict::Pass,
                           {volts("ain0_ground.mean", "AIN0", 0.0012, 0.0, 0.02)}, 420ms));
    r.steps.push_back(step("dio", "digital_loopback", "Smyčka DOUT → DIN", Verdict::Pass,
                           {pattern("dio.p01", "DIN při DOUT = 0x01", 0x01, 0x01),
                            pattern("dio.pff", "DIN při DOUT = 0xFF", 0xFF, 0xFF)},
                           380ms));
    // Read without a limit: recorded, not judged.
    Measurement xdin;
    xdin.id = "xdin.level";
    xdin.name = "XDIN0";
    xdin.limit = autotest::LimitKind::None;
    xdin.value = 1;
    xdin.unit = "bit";
    xdin.text = "1";
    xdin.verdict = Verdict::Info;
    r.steps.push_back(step("xdin", "xdin", "Vstup XDIN0", Verdict::Info, {xdin}, 12ms));
    r.overall = Verdict::Pass;
    return r;
}

// DIN bit 3 stuck low: the digital loopback fails, the rest passes.
inline RunResult failRun()
{
    RunResult r = healthyRun();
    r.runId.back() = '1';
    auto& dio = r.steps[3];
    dio.verdict = Verdict::Fail;
    dio.message = "DIN neodpovídá DOUT";
    dio.measurements = {pattern("dio.p08", "DIN při DOUT = 0x08", 0x00, 0x08, Verdict::Fail),
                        pattern("dio.pff", "DIN při DOUT = 0xFF", 0xF7, 0xFF, Verdict::Fail)};
    r.overall = Verdict::Fail;
    return r;
}

// The module stopped answering in the analog loopback; the steps after it did not run.
inline RunResult errorRun()
{
    RunResult r = healthyRun();
    r.runId.back() = '2';
    r.steps.resize(2);
    auto& loop = r.steps[1];
    loop.verdict = Verdict::Error;
    loop.message = "Device response timeout";
    loop.measurements[1].value.reset();
    loop.measurements[1].verdict = Verdict::Error;
    r.linkFailure = "Device response timeout";
    r.overall = Verdict::Error;
    return r;
}

inline RunResult cancelledRun()
{
    RunResult r = healthyRun();
    r.runId.back() = '3';
    r.steps.resize(3);
    r.cancelled = true;
    r.duration = 1700ms;
    r.overall = Verdict::Error; // a cancelled run has not judged the module
    return r;
}

// A VORN-7240 has no outputs: the loopback step is skipped, the run still passes.
inline RunResult vorn7240Run()
{
    RunResult r = healthyRun();
    r.runId.back() = '4';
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

// A VORN-7240 on a plan of output loopbacks: every judged step skipped, XDIN read without a
// limit. Nothing was judged, so the run is no PASS.
inline RunResult notJudgedRun()
{
    RunResult r = vorn7240Run();
    r.runId.back() = '5';
    r.steps = {r.steps[1], r.steps[4]};
    r.overall = Verdict::NotJudged;
    return r;
}

// The plan kept every sample behind the analog means.
inline RunResult rawRun()
{
    RunResult r = healthyRun();
    r.runId.back() = '6';
    r.steps[1].measurements[0].raw = {5.0019, 5.0023, 5.0021, 5.0020, 5.0023};
    r.steps[1].measurements[1].raw = {-4.9986, -4.9988};
    r.steps[2].measurements[0].raw = {0.0011, 0.0013};
    return r;
}

// Every step passed, but the link died before the module was made safe: not a clean PASS.
inline RunResult safeStateFailedRun()
{
    RunResult r = healthyRun();
    r.runId.back() = '7';
    r.safeState = false;
    r.safeStateFailure = "Device response timeout";
    r.linkFailure = "Device response timeout";
    r.overall = Verdict::Error;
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
    r.fixture = text;
    r.lot = text;
    r.planText = text;
    r.linkFailure = text;
    // A plan never has an empty step id, and a measurement always has its unit.
    const bool some = !text.empty();
    for (auto& s : r.steps)
    {
        s.id = some ? text : s.id;
        s.title = text;
        s.message = text;
        for (auto& meas : s.measurements)
        {
            meas.name = text;
            meas.text = text;
            meas.unit = some ? text : meas.unit;
        }
    }
    return r;
}

} // namespace fixtures
