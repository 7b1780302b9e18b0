/*
 * Converts between command-line text and numbers, keeping no state between calls. The parsers
 * accept a text only when the conversion consumes it to its end, and give nullopt otherwise. The
 * formatters return a new string.
 */
#include "cli/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli
{

std::optional<double> parseVolts(std::string_view text)
{
    // front() below needs at least one character. A lone "+" becomes empty after the prefix is
    // removed, and from_chars then reports an error.
    if (text.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a typed "+5" is still a plain number.
    if (text.front() == '+')
        text.remove_prefix(1);
    double v = 0.0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    // The fixed format stops at the 'e' of "1e3", so p != end rejects it. from_chars accepts "inf"
    // and "nan", hence isfinite.
    if (ec != std::errc{} || p != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::uint8_t> parseByte(std::string_view text)
{
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal, stops at 'x' and is
    // rejected.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16;
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        base = 2;
    if (base != 10)
        text.remove_prefix(2);
    // Wider than a byte, so "256" parses and then fails the range test instead of wrapping to 0.
    unsigned v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, base);
    if (text.empty() || ec != std::errc{} || p != end || v > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

std::string hexByte(std::uint8_t value)
{
    return "0x" + hex(value, 2);
}

std::string hex(std::uint32_t value, int digits)
{
    char b[16];
    // `digits` is a minimum width: 0x123 with 2 digits gives "123".
    std::snprintf(b, sizeof b, "%0*X", digits, static_cast<unsigned>(value));
    return b;
}

std::string fixed(double value, int decimals)
{
    // to_chars ignores the locale, so the decimal mark is always '.'.
    char b[64];
    const auto [p, ec] = std::to_chars(b, b + sizeof b, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{})
        return "nan";
    std::string s(b, p);
    // "-0.0000" reads as a sign where there is none.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string bits(std::uint8_t value)
{
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if ((value >> i) & 1u)
            s[static_cast<std::size_t>(7 - i)] = '1';
    return s;
}

} // namespace cli
