// Every kind of plan step, in the order messages name them. A kind is a unit of this folder,
// kinds/<Kind>.{h,cpp}: the header holds its record <Kind>Step (the fields a plan gives it), the
// source its table entry <Kind>Step::entry() (StepKinds.h) with its reader, default title,
// applicability, runner and part in the schedule. A new kind is such a unit, its header included
// here, its name in the list below and its source in autotest/CMakeLists.txt; the StepKind
// enum, the variant of the records (Plan.h) and the table of entries are made from this list.
#pragma once

#include "autotest/kinds/AnalogInput.h"
#include "autotest/kinds/AnalogLoopback.h"
#include "autotest/kinds/DigitalLoopback.h"
#include "autotest/kinds/Identification.h"
#include "autotest/kinds/Xdin.h"

// KIND(<Kind>) for each kind in turn.
#define AUTOTEST_STEP_KINDS(KIND)                                                                  \
    KIND(Identification)                                                                           \
    KIND(AnalogLoopback)                                                                           \
    KIND(AnalogInput)                                                                              \
    KIND(DigitalLoopback)                                                                          \
    KIND(Xdin)
