/*
 * Hands the range lookup and the sample statistics to the module's code and repacks the result for
 * the command line.
 */
#include "cli/Ain.h"

#include "module/Analog.h"

#include <algorithm>
#include <cmath>

namespace cli
{

std::uint8_t ainRangeCode(double fullScaleVolts)
{
    return modul::rangeCodeOf(fullScaleVolts);
}

AinStatistics ainStatistics(std::span<const double> volts)
{
    const modul::SampleStats st = modul::sampleStats(volts);
    return {st.mean, st.sigma, st.min, st.max};
}

} // namespace cli
