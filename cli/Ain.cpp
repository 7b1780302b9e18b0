#include "cli/Ain.h"

#include "autotest/Plan.h"

#include <algorithm>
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

AinStatistics ainStatistics(std::span<const double> volts)
{
    AinStatistics s;
    if (volts.empty())
        return s;
    double sum = 0.0;
    for (const double v : volts)
        sum += v;
    const double n = static_cast<double>(volts.size());
    s.volts = sum / n;
    double squares = 0.0;
    for (const double v : volts)
        squares += (v - s.volts) * (v - s.volts);
    s.sigmaVolts = volts.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
    s.minVolts = *lo;
    s.maxVolts = *hi;
    return s;
}

} // namespace cli
