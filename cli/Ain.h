// The analog-input measurement as the module runs it: channel settings to configuration, the
// size of one capture, sample decoding and the conversion to volts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cli
{

inline constexpr int kAinChannels = 16;
// One capture of the module holds at most this many sample bytes.
inline constexpr std::size_t kAinCaptureLimit = 12;
// The sampling divider the live view uses.
inline constexpr std::uint32_t kAinDivider = 128;

struct AinConfig
{
    std::vector<int> channels = {0, 1, 2, 3}; // ascending, each 0..15, no repeats
    std::uint8_t range = 1;                   // range code 1..7
    bool bits24 = false;
    std::uint32_t divider = kAinDivider;
};

// The range code of a full scale in volts as typed ("10", "0.625"); 0 if there is none. The
// full scale of a code is autotest::fullScaleOf.
std::uint8_t ainRangeCode(double fullScaleVolts);
// Bytes one capture of the configuration holds: 2 (16-bit) or 3 (24-bit) per channel.
std::size_t ainCaptureBytes(const AinConfig& config);
// Samples of the configured channels, in channel order, from one capture's bytes: the module
// sends the enabled channels ascending, each little-endian.
std::vector<std::uint32_t> ainDecode(const AinConfig& config, std::span<const std::uint8_t> bytes);
// Mean, noise and spread of one channel's samples, each converted as autotest::ainVolts does.
struct AinStatistics
{
    double meanCode = 0.0;
    double volts = 0.0;      // mean of the samples' volts
    double sigmaVolts = 0.0; // standard deviation of the samples (0 for one sample)
    double minVolts = 0.0;
    double maxVolts = 0.0;
};
AinStatistics ainStatistics(std::span<const std::uint32_t> codes, bool bits24, double fullScale);

} // namespace cli
