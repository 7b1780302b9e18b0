#include "cli/Text.h"

#include "platform/Cas.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli
{

namespace
{

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the bytes there are not
// a valid sequence (overlong forms and surrogates included).
std::size_t sequence(std::string_view s, std::size_t i, char32_t& cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (c < 0x80)
    {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0)
    {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    }
    else if ((c & 0xF0) == 0xE0)
    {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    }
    else if ((c & 0xF8) == 0xF0)
    {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    }
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
    {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!isContinuation(b))
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string printable(std::string_view utf8)
{
    std::string r;
    r.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        char32_t cp = 0;
        const std::size_t n = sequence(utf8, i, cp);
        if (n == 0)
        {
            r.push_back('?');
            ++i;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F))
            r.push_back('.');
        else
            r.append(utf8.substr(i, n));
        i += n;
    }
    return r;
}

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::optional<double> parseVolts(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a typed "+5" is still a plain number.
    if (text.front() == '+')
        text.remove_prefix(1);
    double v = 0.0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc{} || p != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::uint8_t> parseByte(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16;
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        base = 2;
    if (base != 10)
        text.remove_prefix(2);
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

std::string isoUtc(std::int64_t ms)
{
    const TCas_DatumCas d = Cas_NaUTC(ms);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.Rok, d.Mesic, d.Den,
                  d.Hodina, d.Minuta, d.Sekunda, d.Milisekunda);
    return b;
}

} // namespace cli
