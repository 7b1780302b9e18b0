// Texts that came from the module, the D2XX library, a file or the user: UTF-8 decoding and
// checking, the padding of the module's 16-character fields, escaping for the markup the reports
// write, and numbers printed whatever the process's locale. The one home of these for the
// automatic test, the reports, the history and the command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text
{

// One character decoded from UTF-8 at a byte offset: its code point and how many bytes it took;
// length 0 where the bytes start no well-formed sequence (overlong forms, surrogates, anything
// above U+10FFFF and truncated sequences included).
struct Utf8Char
{
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Utf8Char decodeUtf8(std::string_view text, std::size_t at);

// The first `count` characters of a UTF-8 text; a byte that starts no well-formed sequence
// counts as one character, U+FFFD.
std::u32string utf8Characters(std::string_view text, std::size_t count);

// The UTF-8 of one code point.
std::string utf8Of(char32_t codePoint);

// The text as well-formed UTF-8: every byte that does not belong to a well-formed sequence
// (a stray continuation byte, a truncated or overlong sequence, a surrogate) becomes U+FFFD.
std::string validUtf8(std::string_view text);

// As validUtf8, and every character that XML 1.0 forbids (C0 controls but tab, line feed and
// carriage return; U+FFFE, U+FFFF) or that a reader would not see (DEL and the C1 controls, which
// the module's one-byte-per-character texts can carry) becomes U+FFFD.
std::string printableText(std::string_view text);

// A text made safe for a terminal: C0 controls, DEL and the C1 controls (U+0080..U+009F, which
// a UTF-8 terminal may take as escape sequences) become '.', bytes that start no well-formed
// sequence become '?'. Everything else is kept.
std::string terminalText(std::string_view text);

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

// The text without the padding of the module's 16-character fields at either end: a module pads
// them with blanks or with NULs, and a field read from a file may end in a line end. The one rule
// for every comparison and display of those fields.
std::string_view paddingTrimmed(std::string_view text);

} // namespace text
