#include "cli/Ain.h"

#include "autotest/Engine.h"
#include "autotest/Plan.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cli
{

std::uint8_t ainRangeCode(double fullScaleVolts)
{
    for (std::uint8_t code = 1; autotest::fullScaleOf(code) > 0.0; ++code)
        if (fullScaleVolts == autotest::fullScaleOf(code))
            return code;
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

AinStatistics ainStatistics(std::span<const std::uint32_t> codes, bool bits24, double fullScale)
{
    AinStatistics s;
    if (codes.empty())
        return s;
    std::vector<double> volts;
    volts.reserve(codes.size());
    double codeSum = 0.0;
    double sum = 0.0;
    for (const std::uint32_t c : codes)
    {
        codeSum += c;
        volts.push_back(autotest::ainVolts(c, bits24, fullScale));
        sum += volts.back();
    }
    const double n = static_cast<double>(codes.size());
    s.meanCode = codeSum / n;
    s.volts = sum / n;
    double squares = 0.0;
    for (const double v : volts)
        squares += (v - s.volts) * (v - s.volts);
    s.sigmaVolts = codes.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
    s.minVolts = *lo;
    s.maxVolts = *hi;
    return s;
}

} // namespace cli
