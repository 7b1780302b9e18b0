/*
 * Runs the module's analog inputs and outputs through register and FIFO exchanges, and converts
 * between their codes and volts. Sampling is first started with a setup; each capture then
 * requests one set of samples, checks its size, reads it and converts it. Capturing needs the same
 * setup as starting, since the bytes carry no channel marks and are told apart only by the setup's
 * order and sample widths. The caller's stop callback is asked before each input exchange. The
 * conversions and statistics keep no state and need no link.
 */
#include "module/Analog.h"

#include "driver/M_VORN7240_LKX.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace modul
{

namespace
{

// The live view's sampling divider.
constexpr std::uint32_t kDivider = 128;
// 3276.8 codes per volt, so one code is about 0.3 mV.
constexpr double kAoutCodesPerVolt = 65536.0 / 20.0;

// Indexed by range code, in volts; entry 0 only fills the place of code 0, which valid() refuses.
constexpr std::array<double, kAinRangeCodes + 1> kFullScale = {0.0,  10.0,  5.0,    2.5,
                                                               1.25, 0.625, 0.3125, 0.15625};

constexpr double kCodeZero = 8388608.0;      // 2^23: 0 V
constexpr double kCodeFullScale = 8388607.0; // steps from 0 V to +full scale

const char* const kCaptureUnfinished = "Neukončeno zachycení SWFIFO dat";

// Strictly ascending channels also rule out duplicates. The size limit lets a capture fit the
// fixed buffer in captureAin and its one-byte count.
bool valid(const AinSetup& s)
{
    if (s.channels.empty() || (!s.perChannel.empty() && s.perChannel.size() != s.channels.size()) ||
        ainCaptureBytes(s) > kAinCaptureLimit)
        return false;
    for (std::size_t i = 0; i < s.channels.size(); ++i)
    {
        const std::uint8_t range = ainChannelConfig(s, i).rangeCode;
        if (range < 1 || range > kAinRangeCodes || s.channels[i] < 0 ||
            s.channels[i] >= kAinChannels || (i > 0 && s.channels[i] <= s.channels[i - 1]))
            return false;
    }
    return true;
}

// One exchange, unless the caller has stopped.
template <typename Exchange> AinResult step(const GoOn& goOn, Exchange exchange)
{
    // An empty callback means the work cannot be cancelled.
    if (goOn && !goOn())
        return {AinOutcome::Cancelled, {}};
    const Outcome r = exchange();
    if (!r.ok())
        return {AinOutcome::LinkFailure, r.error};
    return {};
}

} // namespace

// The channel's own entry wins; without one the common range and resolution apply. `k` is the
// position in `channels`, not the channel number.
AinChannelConfig ainChannelConfig(const AinSetup& s, std::size_t k)
{
    if (k < s.perChannel.size())
        return s.perChannel[k];
    return {s.rangeCode, s.resolution24};
}

std::size_t ainCaptureBytes(const AinSetup& s)
{
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < s.channels.size(); ++k)
        bytes += ainChannelConfig(s, k).resolution24 ? 3 : 2;
    return bytes;
}

AinResult startAin(const AinSetup& s, const GoOn& goOn)
{
    if (!valid(s))
        return {AinOutcome::Invalid, "channels 0 to 15 in ascending order, at most 12 bytes a "
                                     "capture, range code 1 to 7"};
    // Channels outside the setup stay 0 and are written too, so nothing remains of an earlier
    // configuration.
    std::array<std::uint8_t, VORN7240_POCET_AIN> config{};
    for (std::size_t k = 0; k < s.channels.size(); ++k)
    {
        const AinChannelConfig c = ainChannelConfig(s, k);
        config[static_cast<std::size_t>(s.channels[k])] =
            static_cast<std::uint8_t>(c.rangeCode | (c.resolution24 ? VORN7240_AIN_24BIT : 0));
    }
    const std::array<std::uint8_t, 1> stop = {VORN7240_RIZENI_STOP};
    const std::array<std::uint8_t, 1> start = {VORN7240_RIZENI_START_SW};
    const std::array<std::uint8_t, 3> divider = {static_cast<std::uint8_t>(kDivider & 0xFF),
                                                 static_cast<std::uint8_t>(kDivider >> 8),
                                                 static_cast<std::uint8_t>(kDivider >> 16)};
    // The order matters: sampling is stopped, configured and only then started. A failure or
    // cancellation returns at once and the remaining writes are not sent, so the module may be
    // left stopped.
    for (const auto& write :
         {std::pair<std::uint8_t, std::span<const std::uint8_t>>{VORN7240_REG_RIZENI, stop},
          {VORN7240_REG_AIN_KONFIG, config},
          {VORN7240_REG_AIN_DELICKA, divider},
          {VORN7240_REG_RIZENI, start}})
    {
        // With dividerSet the divider already in the module is kept.
        if (s.dividerSet && write.first == VORN7240_REG_AIN_DELICKA)
            continue;
        // A plain reference, not a structured binding: lambdas may not capture those everywhere.
        AinResult r = step(goOn, [&] { return writeRegisters(write.first, write.second); });
        if (!r.ok())
            return r;
    }
    return {};
}

// `volts` is replaced only after all exchanges have succeeded; on any other outcome it keeps its
// former content.
AinResult captureAin(const AinSetup& s, std::vector<double>& volts, const GoOn& goOn)
{
    if (!valid(s))
        return {AinOutcome::Invalid, "invalid analog input setup"};
    const auto size = static_cast<std::uint8_t>(ainCaptureBytes(s));
    const std::array<std::uint8_t, 1> request = {0};
    AinResult r = step(goOn, [&] { return writeRegisters(VORN7240_REG_ZACHYCENI, request); });
    if (!r.ok())
        return r;
    std::array<std::uint8_t, 1> count{};
    r = step(goOn, [&] { return readRegisters(VORN7240_REG_POCET_ZACHYCENYCH, count); });
    if (!r.ok())
        return r;
    // A capture of another size is not read: its bytes could not be told apart.
    if (count[0] != size)
        return {AinOutcome::CaptureFault, std::string(kCaptureUnfinished) + " (" +
                                              std::to_string(count[0]) + " B místo " +
                                              std::to_string(size) + " B)"};
    std::array<std::uint8_t, kAinCaptureLimit> bytes{};
    r = step(goOn, [&] { return readFifo(VORN7240_PORT_FIFO, std::span(bytes.data(), size)); });
    if (!r.ok())
        return r;

    // The enabled channels in ascending order, each sample least significant byte first.
    volts.clear();
    // Start of the current sample. A 16-bit channel followed by a 24-bit one takes bytes 0 to 1,
    // then 2 to 4.
    std::size_t p = 0;
    for (std::size_t k = 0; k < s.channels.size(); ++k)
    {
        const AinChannelConfig c = ainChannelConfig(s, k);
        std::uint32_t sample = bytes[p] | bytes[p + 1] << 8;
        if (c.resolution24)
            sample |= static_cast<std::uint32_t>(bytes[p + 2]) << 16;
        p += c.resolution24 ? 3 : 2;
        volts.push_back(ainVolts(sample, c.resolution24, fullScaleOf(c.rangeCode)));
    }
    return {};
}

Outcome setAout(int output, double volts)
{
    if (output < 0 || output >= kAoutChannels)
        return vorn::failed(kInvalidRequest);
    const std::uint16_t code = aoutCode(volts);
    const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(code & 0xFF),
                                               static_cast<std::uint8_t>(code >> 8)};
    return writeRegisters(output == 0 ? VORN7240_REG_AOUT0 : VORN7240_REG_AOUT1, bytes);
}

std::uint16_t aoutCode(double volts)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(volts))
        return kAoutZeroCode;
    const double code = std::round(kAoutZeroCode + volts * kAoutCodesPerVolt);
    // Clamped before the cast, because a double outside the integer's range must not be converted;
    // voltages beyond the range end at the nearest limit.
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, 65535.0));
}

double aoutVolts(std::uint16_t code)
{
    return (static_cast<double>(code) - kAoutZeroCode) / kAoutCodesPerVolt;
}

// Truncates where aoutCode rounds, and scales the two outputs differently: 0 V gives 32768 on
// output 0, but 32767 (from 32767.5) on the other. At 10 V both give 65535, output 0 through the
// clamp.
std::uint16_t windowAoutCode(int output, double volts)
{
    const double scale = output == 0 ? 65536.0 : 65535.0;
    const double code = std::trunc((volts + 10.0) / 20.0 * scale);
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, 65535.0));
}

double fullScaleOf(std::uint8_t rangeCode)
{
    return rangeCode < kFullScale.size() ? kFullScale[rangeCode] : 0.0;
}

// Exact comparison works because the table's values are all exact binary fractions. 0 means that
// no range matches.
std::uint8_t rangeCodeOf(double fullScaleV)
{
    for (std::size_t code = 1; code < kFullScale.size(); ++code)
        if (kFullScale[code] == fullScaleV)
            return static_cast<std::uint8_t>(code);
    return 0;
}

double ainVolts(std::uint32_t sample, bool resolution24, double fullScaleV)
{
    // A 16-bit sample is moved to the top of 24 bits so that one scale serves both widths: 0xC000
    // becomes 0xC00000, half of full scale, or about 5 V on the 10 V range.
    const std::uint32_t code = resolution24 ? (sample & 0xFFFFFFu) : (sample & 0xFFFFu) << 8;
    return (static_cast<double>(code) - kCodeZero) / kCodeFullScale * fullScaleV;
}

SampleStats sampleStats(std::span<const double> values)
{
    SampleStats s;
    if (values.empty())
        return s;
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    const auto n = static_cast<double>(values.size());
    s.mean = sum / n;
    if (values.size() > 1)
    {
        double squares = 0.0;
        for (const double v : values)
            squares += (v - s.mean) * (v - s.mean);
        // Divides by n - 1, the sample deviation, which is why a single value is left out: 1 and 3
        // give a mean of 2 and a sigma of about 1.414.
        s.sigma = std::sqrt(squares / (n - 1.0));
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    return s;
}

// Compares the whole span of twice the full scale with the noise: 20 mV peak to peak on the 10 V
// range gives log2(1000), about 9.97 bits. Noise wider than the span gives 0.
double noiseFreeBits(double peakToPeakV, double fullScaleV, int resolutionBits)
{
    const double most = std::max(resolutionBits, 0);
    // Written as a negation so that a NaN full scale is caught as well.
    if (!(fullScaleV > 0.0) || std::isnan(peakToPeakV))
        return 0.0;
    // No spread at all would divide by zero, so the full resolution is reported.
    if (peakToPeakV <= 0.0)
        return most;
    return std::clamp(std::log2(2.0 * fullScaleV / peakToPeakV), 0.0, most);
}

} // namespace modul
