// The analog input step: an input read at a voltage the test adapter holds it at.
#pragma once

#include "autotest/kinds/AnalogSetup.h"

namespace autotest
{

struct StepKindEntry;

struct AnalogInputStep
{
    int input = 0;
    double expectedV = 0.0;
    AnalogSetup analog;

    static StepKindEntry entry(); // "analog_input"
};

} // namespace autotest
