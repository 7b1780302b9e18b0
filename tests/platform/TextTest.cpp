// The text helpers every layer shares: the padding of the module's fields, UTF-8 by characters,
// and texts made safe for a terminal.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace std::string_literals;

TEST(Text, PaddingOfBlanksAndNulAlike)
{
    const std::pair<std::string, std::string> cases[] = {
        {"VORN-7241       ", "VORN-7241"},
        {"VORN-7241\0\0\0\0\0\0\0"s, "VORN-7241"},
        {"VORN-7241 \0 \0"s, "VORN-7241"}, // a mix, as a module that fills with either may send
        {"  312345\r\n", "312345"},
        {"KVA 120734", "KVA 120734"}, // blanks inside a field stay
        {"\0\0\0\0"s, ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::paddingTrimmed(in), out) << in.size();
}

TEST(Text, CharactersNotBytes)
{
    EXPECT_EQ(text::utf8Characters("Aktivn\xC3\xAD", 16), U"Aktivn\u00ED");
    EXPECT_EQ(text::utf8Characters("\xC3\xA9xyz", 2), U"\u00E9x");
    // A byte that starts no well-formed sequence is one character, U+FFFD, and the next byte is
    // read again on its own.
    EXPECT_EQ(text::utf8Characters("1\xC3"
                                   "0",
                                   6),
              U"1\uFFFD0");
    EXPECT_EQ(text::utf8Characters("\xED\xA0\x80", 6), U"\uFFFD\uFFFD\uFFFD"); // a surrogate
    for (const char32_t c : {U'A', U'\u00ED', U'\u20AC', U'\U0001F600'})
        EXPECT_EQ(text::utf8Characters(text::utf8Of(c), 1), std::u32string(1, c));
}

TEST(Text, SafeForATerminal)
{
    const std::pair<std::string, std::string> cases[] = {
        {"P\xC5\x99ipojit", "P\xC5\x99ipojit"},
        {"a\x1B[2Jb", "a.[2Jb"}, // an escape sequence loses its escape
        {"a\xC2\x9B"
         "31m",
         "a.31m"},               // so does a C1 one
        {"x\xFFy\0z"s, "x?y.z"}, // a byte that is no UTF-8, a NUL
        {"\xE2\x82", "??"},      // a truncated sequence
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::terminalText(in), out);
}

} // namespace
