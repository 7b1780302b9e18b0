// The module's analog functions: the measurement sequence as the automatic test and the command
// line drive it (stop, configuration, divider, start; then capture request, capture count and
// FIFO read per sample set), the output codes, the input ranges and the conversions between
// codes and volts that the window, the command line and the automatic test share.
#pragma once

#include "module/Registers.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace modul
{

inline constexpr int kAinChannels = 16;
inline constexpr int kAoutChannels = 2;

// After a start the module needs this long for its first sample set; the live view waits as
// long. startAin does not wait: the caller does, so that it can stay cancellable meanwhile.
inline constexpr std::uint32_t kAinStartMs = 100;
// One capture holds at most 12 bytes: six 16-bit or four 24-bit channels.
inline constexpr std::size_t kAinCaptureLimit = 12;

// One channel's own range code and resolution.
struct AinChannelConfig
{
    std::uint8_t rangeCode = 1;
    bool resolution24 = false;
};

struct AinSetup
{
    std::vector<int> channels;  // 0..15, ascending, each once
    std::uint8_t rangeCode = 1; // 1..7: +-10 V .. +-0.15625 V
    bool resolution24 = false;
    // When not empty, parallel to `channels`: each channel's own configuration in place of the
    // two above, since the module takes one configuration byte per channel.
    std::vector<AinChannelConfig> perChannel{};
    // The divider registers already hold the divider (an earlier start of the same run wrote
    // them, and the module has not restarted since): the start leaves them alone.
    bool dividerSet = false;
};

// The configuration of the k-th channel of the setup.
AinChannelConfig ainChannelConfig(const AinSetup& setup, std::size_t k);

enum class AinOutcome
{
    Ok,
    Invalid,      // the setup asks for what the module cannot do; nothing was sent
    LinkFailure,  // an exchange failed: `text` is the link's text
    CaptureFault, // the module answered, but its capture is not the expected size
    Cancelled,    // `goOn` said no before an exchange
};

struct AinResult
{
    AinOutcome outcome = AinOutcome::Ok;
    std::string text;
    bool ok() const { return outcome == AinOutcome::Ok; }
};

// Asked before every exchange when set; false stops there.
using GoOn = std::function<bool()>;

// Stop, the configuration of the setup's channels (the others off), divider 128 (unless
// dividerSet), start.
AinResult startAin(const AinSetup& setup, const GoOn& goOn = {});
// One sample set of the started channels, in volts, in the order of setup.channels.
AinResult captureAin(const AinSetup& setup, std::vector<double>& volts, const GoOn& goOn = {});
// Bytes one capture of the setup holds.
std::size_t ainCaptureBytes(const AinSetup& setup);

// Writes the DAC code of `volts` to AOUT0 or AOUT1.
Outcome setAout(int output, double volts);

// The DAC code of 0 V: the outputs' safe state.
inline constexpr std::uint16_t kAoutZeroCode = 32768;

// The DAC code of an output voltage: 32768 for 0 V, 65536 / 20 V per code, rounded to the
// nearest code and held to 0..65535 (+10 V itself is one code beyond the DAC). The command line
// and the automatic test set the outputs by this rule.
std::uint16_t aoutCode(double volts);

// The output voltage of a DAC code, the inverse of aoutCode: 32768 is 0 V, each code 20/65536 V.
double aoutVolts(std::uint16_t code);

// The window's own rule, kept as its AOUT panel is defined and as its code field shows it to the
// technician, so that the panel writes the same codes it always has: (volts + 10) / 20 scaled by
// 65536 for AOUT0 (held at 65535) but by 65535 for AOUT1, truncated. So AOUT1 sits one code below
// aoutCode for most entries ("5" gives 49151, not 49152; "0" gives 32767) while its "0V" and "+5V"
// presets write the exact codes. `volts` must lie within -10 to +10.
std::uint16_t windowAoutCode(int output, double volts);

// Input ranges: the full scale in volts of a range code 1..7 (+-10 V .. +-0.15625 V), 0 for any
// other code; and the code of a full scale given in volts, 0 if no range has it.
inline constexpr std::uint8_t kAinRangeCodes = 7;
double fullScaleOf(std::uint8_t rangeCode);
std::uint8_t rangeCodeOf(double fullScaleV);

// Mean, sample standard deviation (0 for one sample), minimum and maximum of readings; all 0
// for none.
struct SampleStats
{
    double mean = 0.0;
    double sigma = 0.0;
    double min = 0.0;
    double max = 0.0;
    double peakToPeak() const { return max - min; }
};
SampleStats sampleStats(std::span<const double> values);

// Noise-free bits of readings that spread over `peakToPeakV` on a range of +-fullScaleV:
// log2(2 * fullScaleV / peakToPeakV), the resolution at which no reading would flicker. Held
// to 0..resolutionBits, since the converter cannot resolve more than its own bits; a spread of
// nothing gives all of them.
double noiseFreeBits(double peakToPeakV, double fullScaleV, int resolutionBits);

// Volts of a capture code: 16-bit samples are taken to 24-bit scale first; 0x800000 is 0 V and
// 0xFFFFFF the full scale.
double ainVolts(std::uint32_t sample, bool resolution24, double fullScaleV);

} // namespace modul
