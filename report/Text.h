// The texts, numbers and times the reports print: the tool's text helpers (platform/Text.h) under
// the names the report writers use, and the module's serial number as the reports key it.
#pragma once

#include "platform/Text.h"

#include <chrono>
#include <string>
#include <string_view>

namespace report
{

using text::czechNumber;
using text::htmlText;
using text::numberText;
using text::paddingTrimmed;
using text::printableText;
using text::validUtf8;
using text::xmlAttribute;
using text::xmlText;

// UTC time in ISO 8601 (platform's Cas_Iso): "2026-12-17T05:19:36Z", without the zone letter
// ("2026-12-17T05:19:36"), and compact for file names ("20261217T051936Z").
std::string utcIso(std::chrono::system_clock::time_point t);
std::string utcIsoNoZone(std::chrono::system_clock::time_point t);
std::string utcCompact(std::chrono::system_clock::time_point t);

// The module's serial number as the reports and the history key it: the identification's serial
// with its padding (blanks, NULs) cut off; the USB serial number when that is empty.
std::string moduleSerial(std::string_view identificationSerial, std::string_view usbSerial);

} // namespace report
