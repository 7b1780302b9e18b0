/*
 * Decodes UTF-8 strictly and builds the cleaning, escaping and display of foreign text on that one
 * decoder. A malformed byte comes back as length 0, and the loops then step over exactly one byte,
 * so no input can stall them. The three markup functions share one routine that replaces unwanted
 * characters first and escapes the rest for its target. Numbers go through std::to_chars, which
 * ignores the locale. Nothing here keeps state between calls.
 */
#include "platform/Text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace text
{

namespace
{

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

using Decoded = Utf8Char;

// The default range is that of an ordinary continuation byte; decodeOne narrows it for the second
// byte after E0, ED, F0 and F4.
bool isContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

// Well-formed UTF-8 as Unicode's table 3-7 lists it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
Decoded decodeOne(std::string_view s, std::size_t i)
{
    // Has no bounds check of its own: the caller must pass i < s.size(), and each branch below
    // tests `left` before it reads past the first byte.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80)
    {
        return {b0, 1};
    }
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. Example:
    // C4 8D gives (0x04 << 6) | 0x0D = U+010D.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        if (left >= 2 && isContinuation(byte(1)))
        {
            return {static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu)), 2};
        }
        return {};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        // After E0 a second byte below A0 would encode a value under U+0800, which fits two bytes;
        // after ED one above 9F would give a surrogate, U+D800 to U+DFFF.
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (left >= 3 && isContinuation(byte(1), low, high) && isContinuation(byte(2)))
        {
            return {static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) |
                                          (byte(2) & 0x3Fu)),
                    3};
        }
        return {};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        // The same idea for four bytes: F0 with less than 90 would stay under U+10000, F4 with
        // more than 8F would pass U+10FFFF.
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (left >= 4 && isContinuation(byte(1), low, high) && isContinuation(byte(2)) &&
            isContinuation(byte(3)))
        {
            return {static_cast<char32_t>(((b0 & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                                          ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu)),
                    4};
        }
        return {};
    }
    // Reached by a stray continuation byte (80..BF), by C0 and C1, and by F5..FF, none of which
    // can start a character.
    return {};
}

bool isShown(char32_t c)
{
    // These three lie in the control range rejected next, so they have to be let through first.
    if (c == U'\t' || c == U'\n' || c == U'\r')
    {
        return true;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
    {
        return false;
    }
    // Surrogates need no test here because decodeOne never returns one.
    return c != 0xFFFE && c != 0xFFFF;
}

// Calls emit(text) for every piece of the cleaned text: runs of kept bytes and replacements.
template <typename Emit> void forEachCharacter(std::string_view s, bool onlyShown, Emit emit)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        const Decoded d = decodeOne(s, i);
        // Only one byte is skipped, so decoding resumes at the earliest possible place. A
        // truncated E2 82 at the end of the text thus gives two replacements, one for each byte.
        if (d.length == 0)
        {
            emit(U'\uFFFD', kReplacement);
            ++i;
            continue;
        }
        // A well-formed but unwanted character is replaced as a whole: C2 85 (U+0085) gives one
        // U+FFFD, not two.
        if (onlyShown && !isShown(d.codePoint))
        {
            emit(U'\uFFFD', kReplacement);
        }
        else
        {
            emit(d.codePoint, s.substr(i, d.length));
        }
        i += d.length;
    }
}

// The target decides only how line ends and tabs are written; the five markup characters are
// escaped alike for all three.
enum class Markup
{
    XmlText,
    XmlAttribute,
    Html,
};

std::string escaped(std::string_view s, Markup markup)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    bool afterCarriageReturn = false;
    forEachCharacter(s, true,
                     [&](char32_t c, std::string_view bytes)
                     {
                         // The flag is updated before any return below, so it tells about the
                         // character directly before this one; in CR & LF the line feed still
                         // counts as a line end of its own.
                         const bool wasCarriageReturn = afterCarriageReturn;
                         afterCarriageReturn = c == U'\r';
                         switch (c)
                         {
                         case U'&':
                             out += "&amp;";
                             return;
                         case U'<':
                             out += "&lt;";
                             return;
                         case U'>':
                             out += "&gt;";
                             return;
                         // Quotes are escaped in running text too, so that the HTML form can serve
                         // in a quoted attribute as well.
                         case U'"':
                             out += "&quot;";
                             return;
                         case U'\'':
                             out += "&#39;";
                             return;
                         default:
                             break;
                         }
                         if (markup == Markup::Html)
                         {
                             // The line feed is written at the CR and a directly following LF is
                             // dropped: "a\r\nb" gives "a\nb", while "a\r\rb" keeps two line ends.
                             if (c == U'\r')
                             {
                                 out += '\n';
                                 return;
                             }
                             if (c == U'\n' && wasCarriageReturn)
                             {
                                 return; // CR LF is one line end
                             }
                         }
                         else if (c == U'\r')
                         {
                             out += "&#13;"; // a parser turns a literal CR into LF
                             return;
                         }
                         else if (markup == Markup::XmlAttribute && (c == U'\n' || c == U'\t'))
                         {
                             out += c == U'\n' ? "&#10;" : "&#9;"; // else folded to a blank
                             return;
                         }
                         out += bytes;
                     });
    return out;
}

std::string fromChars(const char* first, const char* last)
{
    // std::to_chars writes no terminating NUL, so the length has to come from the two pointers.
    return {first, static_cast<std::size_t>(last - first)};
}

std::string nonFinite(double value)
{
    // NaN compares false with everything, so without this test first it would be printed as "inf".
    if (std::isnan(value))
    {
        return "NaN";
    }
    return value < 0 ? "-inf" : "inf";
}

bool isPadding(char c)
{
    return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

Utf8Char decodeUtf8(std::string_view text, std::size_t at)
{
    // The range check that decodeOne leaves to its callers; an offset at or past the end gives
    // length 0, just like malformed bytes.
    return at < text.size() ? decodeOne(text, at) : Utf8Char{};
}

std::u32string utf8Characters(std::string_view text, std::size_t count)
{
    std::u32string out;
    // Stops decoding as soon as enough characters are collected, so malformed bytes behind them
    // play no part.
    for (std::size_t i = 0; i < text.size() && out.size() < count;)
    {
        const Decoded d = decodeOne(text, i);
        out.push_back(d.length == 0 ? U'\uFFFD' : d.codePoint);
        i += d.length == 0 ? 1 : d.length;
    }
    return out;
}

std::string utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        // The inverse of decodeOne's two-byte case: U+010D gives C0 | 4 = C4, then 80 | 0D = 8D.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string terminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const Decoded d = decodeOne(text, i);
        if (d.length == 0)
        {
            out += '?';
            ++i;
            continue;
        }
        const char32_t c = d.codePoint;
        // Tab, line feed and carriage return become '.' as well, unlike in printableText, so the
        // result cannot break the line it is printed on.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            out += '.';
        else
            out += text.substr(i, d.length);
        i += d.length;
    }
    return out;
}

std::string_view paddingTrimmed(std::string_view s)
{
    // Only the view is narrowed, nothing is copied: the result points into the caller's text and
    // must not outlive it. Blanks inside the field stay, and a field of nothing but padding ends
    // up empty.
    while (!s.empty() && isPadding(s.front()))
    {
        s.remove_prefix(1);
    }
    while (!s.empty() && isPadding(s.back()))
    {
        s.remove_suffix(1);
    }
    return s;
}

std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // With onlyShown false control characters pass unchanged; only malformed bytes are replaced.
    forEachCharacter(text, false, [&](char32_t, std::string_view bytes) { out += bytes; });
    return out;
}

std::string printableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachCharacter(text, true, [&](char32_t, std::string_view bytes) { out += bytes; });
    return out;
}

std::string xmlText(std::string_view text)
{
    return escaped(text, Markup::XmlText);
}

std::string xmlAttribute(std::string_view text)
{
    return escaped(text, Markup::XmlAttribute);
}

std::string htmlText(std::string_view text)
{
    return escaped(text, Markup::Html);
}

std::string numberText(double value)
{
    if (!std::isfinite(value))
    {
        return nonFinite(value);
    }
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // the buffer cannot run out.
    std::array<char, 32> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return fromChars(buffer.data(), r.ptr);
}

std::string numberText(double value, int significant)
{
    if (!std::isfinite(value))
    {
        return nonFinite(value);
    }
    std::array<char, 64> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::general, significant);
    std::string text = fromChars(buffer.data(), r.ptr);
    // Negative zero would print a sign that means nothing to a reader; the overload above keeps
    // it, since there the text must read back as the same double.
    return text == "-0" ? "0" : text;
}

std::string czechNumber(double value, int significant)
{
    std::string text = numberText(value, significant);
    for (char& c : text)
    {
        // The C form has no thousands separators, so a '.' can only be the decimal point; "NaN"
        // and "inf" pass unchanged.
        if (c == '.')
        {
            c = ',';
        }
    }
    return text;
}

} // namespace text
