// Small text helpers of the command line: safe display of texts that come from the module or
// the D2XX library, number parsing that does not depend on the locale, and fixed formats.
#pragma once

#include "platform/Text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli
{

// A UTF-8 text made safe for a terminal (text::terminalText): controls become '.', bytes that
// are not valid UTF-8 become '?'.
inline std::string printable(std::string_view utf8)
{
    return text::terminalText(utf8);
}

// A decimal number with '.' as the only decimal mark, whatever the locale; nullopt for anything
// else (empty, trailing characters, not finite).
std::optional<double> parseVolts(std::string_view text);

// A byte value: decimal, 0x.. hexadecimal or 0b.. binary, 0..255.
std::optional<std::uint8_t> parseByte(std::string_view text);

// "0x5A".
std::string hexByte(std::uint8_t value);
// Upper-case hexadecimal, zero-padded to `digits`.
std::string hex(std::uint32_t value, int digits);
// Fixed-point with `decimals` digits after '.', independent of the locale.
std::string fixed(double value, int decimals);
// "01011010": bit 7 first.
std::string bits(std::uint8_t value);

} // namespace cli
