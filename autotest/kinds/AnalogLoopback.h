// The analog loopback step: an output set to each of the step's levels in turn and read back
// on an input wired to it.
#pragma once

#include "autotest/kinds/AnalogSetup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace autotest
{

struct StepKindEntry;

inline constexpr std::size_t kMaxLevels = 100;

struct AnalogLoopbackStep
{
    int output = 0; // AOUT0 or AOUT1
    int input = 2;
    // The levels in the order they are set: the nominal voltage and the DAC code written for
    // it, the same length. A plan gives either volts ("levels_v", the code rounded to the
    // nearest) or codes ("levels_code", the volts exact), so that a level can set chosen DAC
    // bits. Two loopback steps on different outputs are run side by side: level i of each is
    // set at the same time.
    std::vector<double> levelsV;
    std::vector<std::uint16_t> levelCodes;
    AnalogSetup analog;

    static StepKindEntry entry(); // "analog_loopback"
};

// A loopback step's levels: how many, each one's DAC code and its nominal voltage. A plan
// that gives only volts has the code nearest to each; one that gives only codes, their volts.
std::size_t levelCount(const AnalogLoopbackStep& s);
std::uint16_t levelCode(const AnalogLoopbackStep& s, std::size_t i);
double levelVolts(const AnalogLoopbackStep& s, std::size_t i);

} // namespace autotest
