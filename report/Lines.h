// How a measured value and its limits read in the reports (shared by the XML and HTML writers).
#pragma once

#include "autotest/Result.h"

#include <optional>
#include <string>

namespace report
{

enum class Decimal
{
    Point, // "4.95" for the machine-read formats
    Comma, // "4,95" for the Czech page
};

// The value as measured: the engine's own text when it has one ("0x5A"), else the number and
// unit; "—" when no value was taken. Units that only name the kind of value ("bitmask", "bit",
// "code", "text") are not printed.
std::string measuredText(const autotest::Measurement& m, Decimal decimal);

// "4.95 … 5.05 V", "≥ 4.95 V", "≤ 0.002 V", or "" when the plan set no limit. Limits of a bit
// pattern (a value shown as "0x..") are shown in the same hexadecimal form.
std::string limitsText(const autotest::Measurement& m, Decimal decimal);

// The nominal value with its unit, or "".
std::string expectedText(const autotest::Measurement& m, Decimal decimal);

// One line for plain-text listings: "name [id]: measured (meze limits) VERDICT".
std::string measurementLine(const autotest::Measurement& m);

// "12.345 s" / "12,345 s".
std::string secondsText(std::chrono::milliseconds d, Decimal decimal);

} // namespace report
