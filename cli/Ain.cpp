#include "cli/Ain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cli
{

namespace
{

constexpr std::array<double, 8> kFullScale = {0.0, 10.0, 5.0, 2.5, 1.25, 0.625, 0.3125, 0.15625};
constexpr double kCodeZero = 8388608.0;      // 2^23: 0 V
constexpr double kCodeFullScale = 8388607.0; // steps from 0 V up to +full scale
constexpr double k16To24 = 256.0;

} // namespace

double ainFullScale(std::uint8_t range)
{
    return range < kFullScale.size() ? kFullScale[range] : 0.0;
}

std::uint8_t ainRangeCode(double fullScaleVolts)
{
    for (std::size_t i = 1; i < kFullScale.size(); ++i)
        if (fullScaleVolts == kFullScale[i])
            return static_cast<std::uint8_t>(i);
    return 0;
}

std::size_t ainCaptureBytes(const AinConfig& config)
{
    return config.channels.size() * (config.bits24 ? 3 : 2);
}

std::vector<std::uint32_t> ainDecode(const AinConfig& config, std::span<const std::uint8_t> bytes)
{
    const std::size_t size = config.bits24 ? 3 : 2;
    std::vector<std::uint32_t> codes;
    codes.reserve(config.channels.size());
    std::size_t p = 0;
    for (std::size_t k = 0; k < config.channels.size() && p + size <= bytes.size(); ++k)
    {
        std::uint32_t s = 0;
        for (std::size_t b = 0; b < size; ++b)
            s |= static_cast<std::uint32_t>(bytes[p + b]) << (8 * b);
        codes.push_back(s);
        p += size;
    }
    return codes;
}

double ainVolts(double code, bool bits24, double fullScale)
{
    const double code24 = bits24 ? code : code * k16To24;
    return (code24 - kCodeZero) / kCodeFullScale * fullScale;
}

AinStatistics ainStatistics(std::span<const std::uint32_t> codes, bool bits24, double fullScale)
{
    AinStatistics s;
    if (codes.empty())
        return s;
    double sum = 0.0;
    for (const std::uint32_t c : codes)
        sum += c;
    const double n = static_cast<double>(codes.size());
    s.meanCode = sum / n;
    double squares = 0.0;
    for (const std::uint32_t c : codes)
        squares += (c - s.meanCode) * (c - s.meanCode);
    const double sigmaCode = codes.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    s.volts = ainVolts(s.meanCode, bits24, fullScale);
    // Volts are linear in the code, so the code's spread scales by the same step.
    s.sigmaVolts = ainVolts(sigmaCode, bits24, fullScale) - ainVolts(0.0, bits24, fullScale);
    const auto [lo, hi] = std::minmax_element(codes.begin(), codes.end());
    s.minVolts = ainVolts(*lo, bits24, fullScale);
    s.maxVolts = ainVolts(*hi, bits24, fullScale);
    return s;
}

} // namespace cli
