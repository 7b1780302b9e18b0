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
// not apply (a VORN-7240 has no outputs). ERROR: the module stopped answering.
enum class Verdict
{
    Pass,
    Fail,
    Skip,
    Error,
};

// "PASS", "FAIL", "SKIP", "ERROR": the stable spelling used in every report and the history.
std::string_view verdictName(Verdict v);
// The inverse of verdictName; nullopt for any other text.
std::optional<Verdict> verdictFromName(std::string_view name);
// ERROR if any is ERROR, else FAIL if any is FAIL, else PASS (SKIP counts as nothing).
Verdict overallVerdict(const std::vector<Verdict>& verdicts);

// One measured value with its limits. A limit that the plan does not set is nullopt; a value
// that could not be taken (the step ended in ERROR before it) is nullopt too.
struct Measurement
{
    std::string name;                // e.g. "AIN2 při AOUT0 = +5.000 V", "DIN při DOUT = 0x01"
    std::optional<double> value;     // measured
    std::optional<double> low;       // lower limit, inclusive
    std::optional<double> high;      // upper limit, inclusive
    std::optional<double> expected;  // nominal value, where there is one
    std::string unit;                // "V", "" for plain numbers and bit patterns
    std::string text;                // the value as shown (e.g. "0x5A" for a bit pattern)
    Verdict verdict = Verdict::Pass; // Pass, Fail or Error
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
    std::string toolVersion;
    std::string station; // host name
    std::string operatorName;
    std::string planName;
    std::string planHash; // SHA-256 of the plan's content, lower-case hex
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
    Verdict overall = Verdict::Pass;
};

} // namespace autotest
