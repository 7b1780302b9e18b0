// Texts that came from the module, the D2XX library or the user, made safe for the report
// formats, and the numbers and times the reports print.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace report
{

// The text as well-formed UTF-8: every byte that does not belong to a well-formed sequence
// (a stray continuation byte, a truncated or overlong sequence, a surrogate) becomes U+FFFD.
std::string validUtf8(std::string_view text);

// As validUtf8, and every character that XML 1.0 forbids (C0 controls but tab, line feed and
// carriage return; U+FFFE, U+FFFF) or that a reader would not see (DEL and the C1 controls, which
// the module's one-byte-per-character texts can carry) becomes U+FFFD.
std::string printableText(std::string_view text);

// printableText escaped for XML character data and for a double-quoted attribute value. Tab,
// line feed and carriage return are written as references where a parser would otherwise fold
// them, so they read back as sent.
std::string xmlText(std::string_view text);
std::string xmlAttribute(std::string_view text);

// printableText escaped for HTML text and double-quoted attribute values; a carriage return
// (alone or before a line feed) ends a line like a line feed.
std::string htmlText(std::string_view text);

// A number in the shortest form that reads back as the same double, with a decimal point and
// whatever the process's locale; "NaN" and "inf" for the non-finite values.
std::string numberText(double value);

// A number with at most `significant` significant digits, trailing zeros dropped, in the
// process's-locale-independent C form ("4.95", "-0.0012", "1e+06").
std::string numberText(double value, int significant);

// The same with a decimal comma, as a Czech reader expects ("4,95").
std::string czechNumber(double value, int significant = 6);

// UTC time of day in ISO 8601: "2026-12-17T05:19:36Z"; without the zone letter for formats
// that want a plain local date-time ("2026-12-17T05:19:36"); and compact, as a file name
// can carry it on every system ("20261217T051936Z").
std::string utcIso(std::chrono::system_clock::time_point t);
std::string utcIsoNoZone(std::chrono::system_clock::time_point t);
std::string utcCompact(std::chrono::system_clock::time_point t);

// The text without the blanks and NULs that pad the module's 16-character fields.
std::string_view paddingTrimmed(std::string_view text);

// The module's serial number as the reports and the history key it: the identification's serial
// with its padding (blanks, NULs) cut off; the USB serial number when that is empty.
std::string moduleSerial(std::string_view identificationSerial, std::string_view usbSerial);

} // namespace report
