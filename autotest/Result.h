// The outcome of one automatic module test: what the module said about itself, every step with
// its measurements and verdict, and where, when and by what the run was made. The engine fills
// it; the report writers and the results history only read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autotest
{

// PASS: every value inside its limits. FAIL: a value outside its limits. SKIP: the step does
// not apply (a VORN-7240 has no outputs). ERROR: the module stopped answering. INFO: recorded
// without a limit, so not judged (a measurement, or a step whose measurements all are).
// NOT_JUDGED: a run in which no step was judged (every judged step skipped): not a PASS.
enum class Verdict
{
    Pass,
    Fail,
    Skip,
    Error,
    Info,
    NotJudged,
};

// "PASS", "FAIL", "SKIP", "ERROR", "INFO", "NOT_JUDGED": the stable spelling used in every report
// and the history.
std::string_view verdictName(Verdict v);
// The inverse of verdictName; nullopt for any other text.
std::optional<Verdict> verdictFromName(std::string_view name);
// A run's verdict from its steps' verdicts: ERROR if any is ERROR, else FAIL if any is FAIL, else
// PASS if any is PASS, else NOT_JUDGED (SKIP and INFO judge nothing).
Verdict overallVerdict(const std::vector<Verdict>& verdicts);

// How a measured value is compared with its limits.
//   Range:   low <= value <= high
//   AtLeast: value >= low
//   AtMost:  value <= high
//   Equal:   value == expected (bit patterns, status bits, codes)
//   None:    recorded, not judged (the measurement's verdict is INFO)
enum class LimitKind
{
    Range,
    AtLeast,
    AtMost,
    Equal,
    None,
};
// "range", "at_least", "at_most", "equal", "none".
std::string_view limitKindName(LimitKind kind);
std::optional<LimitKind> limitKindFromName(std::string_view name);

// One measured value with its limits. A limit that the plan does not set is nullopt; a value
// that could not be taken (the step ended in ERROR before it) is nullopt too.
struct Measurement
{
    // Stable identifier, unique in the run: "<step id>.<condition>.<quantity>" in lower-case
    // ASCII, e.g. "aout0-ain2.m3v333.mean", "ain0-ground.sigma", "dout-din.p01". Statistics
    // across runs key on it; `name` is free Czech text for people.
    std::string id;
    std::string name; // e.g. "AIN2 při AOUT0 = +5.000 V", "DIN při DOUT = 0x01"
    LimitKind limit = LimitKind::Range;
    std::optional<double> value;    // measured
    std::optional<double> low;      // lower limit, inclusive
    std::optional<double> high;     // upper limit, inclusive
    std::optional<double> expected; // nominal value, where there is one
    // Always set: "V" for voltages, "bitmask" for bit patterns (DIN, flags), "bit" for one
    // bit (XDIN, status bits), "code" for enumerated codes, "text" for texts.
    std::string unit;
    std::string text;                // the value as shown (e.g. "0x5A" for a bit pattern)
    Verdict verdict = Verdict::Pass; // Pass, Fail, Error or Info
    // The samples behind a mean or a standard deviation, in `unit`, when the run keeps them
    // (plan "raw": true or RunOptions::keepRaw); empty otherwise.
    std::vector<double> raw;
};

// Device Status, characters 1..6 decoded (the same rows the connection tab shows). Fields are
// nullopt where the character is missing or not a hexadecimal digit.
struct DecodedDeviceStatus
{
    std::string raw;             // the 16 characters as received
    std::string ramText;         // size text of the RAM code (characters 1 and 2), "???" if unknown
    std::optional<bool> running; // Status1.0: RUN (true) / IDLE
    std::optional<bool> ioPowerOk;     // Status1.1
    std::optional<int> initStatus;     // character 4, 0..3 known; nullopt for anything else
    std::string initText;              // its text ("bez chyby", ...), "???" if unknown
    std::optional<std::uint8_t> flags; // character 6: Flags.0..3 (P04, P06, P22, P23)
    std::optional<bool> dipSwitch2;    // character 5, bit 0
};

// The identification record's texts as the module sent them (UTF-8, nothing trimmed) and the
// decoded Device Status.
struct ModuleIdentity
{
    std::string implementation; // ImplementaceRQ9
    std::string type;           // TypoveOznaceni
    std::string serial;         // VyrobniCislo
    std::string firmware;
    std::string fpga;
    std::string status; // FPGA status
    std::string ioBoard1;
    std::string ioBoard2;
    std::string deviceStatus;
    std::string usbSerial;      // the FTDI serial number of channel A the module was opened by
    std::string usbDescription; // the FTDI description of channel A
    // The D2XX library's version text as the link read it when the module was found; empty
    // when unknown. The run's record takes it from here.
    std::string d2xxVersion;
    DecodedDeviceStatus decoded;
};

struct StepResult
{
    std::string id;    // the plan's step id, unique in the plan
    std::string kind;  // "identification", "analog_loopback", "analog_input", ...
    std::string title; // Czech text shown in progress and reports
    Verdict verdict = Verdict::Pass;
    std::string message; // why it failed, was skipped, or the exchange's failure text on ERROR
    std::vector<Measurement> measurements;
    std::chrono::milliseconds duration{0};
};

struct RunResult
{
    // A random (version 4) UUID, lower-case "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx": the run's
    // identity across stations, so that records of many stations merge without collision.
    std::string runId;
    std::string toolVersion;
    std::string d2xxVersion; // the USB library's version text, empty when unknown
    std::string station;     // given by the caller; the host name by default
    std::string fixture;     // the test adapter's identifier, may be empty
    std::string lot;         // production order or lot, may be empty
    std::string operatorName;
    // 1 for the first test of this serial number, 2 for the first retest, ... (counted from the
    // history by the caller; 1 when there is none).
    int attempt = 1;
    std::string planName;
    std::string planHash; // SHA-256 of the plan's content, lower-case hex
    std::string planText; // the plan's full JSON text as it was read
    std::chrono::system_clock::time_point start;
    std::string startUtc;   // ISO 8601, "2026-12-17T05:19:36Z"
    std::string startLocal; // ISO 8601 with offset, "2026-12-17T06:19:36+01:00"
    std::chrono::milliseconds duration{0};
    bool cancelled = false; // stopped by the user before the last step
    // The text of the exchange that failed and ended the run early; empty when none did.
    std::string linkFailure;
    // The module was left stopped, with both outputs at 0 V and DOUT 0; when not, the failing
    // exchange's text (the link had stopped answering).
    bool safeState = false;
    std::string safeStateFailure;
    ModuleIdentity module;
    std::vector<StepResult> steps;
    // PASS, FAIL, ERROR or NOT_JUDGED. A run whose safe state failed is never PASS: a PASS (or
    // a NOT_JUDGED) becomes ERROR then, since the module was left in a state nobody knows; a
    // FAIL stays FAIL.
    Verdict overall = Verdict::Pass;
};

} // namespace autotest
