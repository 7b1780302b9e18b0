// The analog-input readings of the command line on the module's own measurement sequence
// (module/Analog.h): the range as typed, and the statistics of a channel's samples.
#pragma once

#include <cstdint>
#include <span>

namespace cli
{

// The range code of a full scale in volts as typed ("10", "0.625"); 0 if there is none. The
// full scale of a code is modul::fullScaleOf; this is its inverse.
std::uint8_t ainRangeCode(double fullScaleVolts);

// Mean, noise and spread of one channel's samples.
struct AinStatistics
{
    double volts = 0.0;      // mean
    double sigmaVolts = 0.0; // standard deviation (0 for one sample)
    double minVolts = 0.0;
    double maxVolts = 0.0;
};
AinStatistics ainStatistics(std::span<const double> volts);

} // namespace cli
