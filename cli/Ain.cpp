#include "cli/Ain.h"

#include "autotest/Analog.h"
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
    const autotest::SampleStats st = autotest::sampleStats(volts);
    return {st.mean, st.sigma, st.min, st.max};
}

} // namespace cli
