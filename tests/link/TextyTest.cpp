// The 8-bit texts that reach the tool (module bytes, the library's fields) become valid UTF-8,
// whatever bytes arrive.
#include "link/Texty.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Strict UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool JePlatneUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t delka = 0;
        char32_t kod = 0;
        if (b < 0x80)
            delka = 1, kod = b;
        else if (b >= 0xC2 && b <= 0xDF)
            delka = 2, kod = b & 0x1Fu;
        else if (b >= 0xE0 && b <= 0xEF)
            delka = 3, kod = b & 0x0Fu;
        else if (b >= 0xF0 && b <= 0xF4)
            delka = 4, kod = b & 0x07u;
        else
            return false;
        if (i + delka > s.size())
            return false;
        for (std::size_t k = 1; k < delka; ++k)
        {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0u) != 0x80u)
                return false;
            kod = (kod << 6) | (c & 0x3Fu);
        }
        if ((delka == 3 && (kod < 0x800 || (kod >= 0xD800 && kod <= 0xDFFF))) ||
            (delka == 4 && (kod < 0x10000 || kod > 0x10FFFF)))
            return false;
        i += delka;
    }
    return true;
}

std::string VsechnyBajty()
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        s.push_back(static_cast<char>(b));
    return s;
}

struct TBajtyPripad
{
    std::string Vstup;
    std::string Vystup;
};

TEST(TextyZBajtu, EachByteIsTheCharacterOfItsCode)
{
    const TBajtyPripad pripady[] = {
        {"", ""},
        {"VORN-7241", "VORN-7241"},
        {std::string("A\0B", 3), std::string("A\0B", 3)},
        {"\x7F", "\x7F"},
        {"\x80", "\xC2\x80"},
        {"\xE8", "\xC3\xA8"},
        {"\xFF", "\xC3\xBF"},
        {"S/N \xB0", "S/N \xC2\xB0"},
    };
    for (const auto& p : pripady)
        EXPECT_EQ(Texty_ZBajtu(p.Vstup), p.Vystup);
}

TEST(TextyZBajtu, EveryByteGivesValidUtf8)
{
    const std::string vystup = Texty_ZBajtu(VsechnyBajty());
    EXPECT_TRUE(JePlatneUtf8(vystup));
    EXPECT_EQ(vystup.size(), 128u + 2u * 128u);
}

TEST(TextyZKodoveStranky, AsciiPassesAndEveryByteGivesValidUtf8)
{
    EXPECT_EQ(Texty_ZKodoveStranky(""), "");
    EXPECT_EQ(Texty_ZKodoveStranky("312345A"), "312345A");
    EXPECT_EQ(Texty_ZKodoveStranky("VORN-7240 B"), "VORN-7240 B");
    EXPECT_TRUE(JePlatneUtf8(Texty_ZKodoveStranky(VsechnyBajty())));
}

#if defined(_WIN32)
struct TStrankaPripad
{
    unsigned Stranka;
    std::string Vstup;
    std::string Vystup;
};

// A description written on a Czech Windows and on a western one: the same bytes are different
// letters, and both come out as the letters they were.
TEST(TextyZKodoveStranky, WindowsCodePages)
{
    const TStrankaPripad pripady[] = {
        {1250, "\xE8\x9A\xF8", "\xC4\x8D\xC5\xA1\xC5\x99"}, // čšř
        {1250, "M\xECr\xE1k", "M\xC4\x9Br\xC3\xA1k"},       // Měrák
        {1252, "\xE8", "\xC3\xA8"},                         // è
        {1252, "\x80", "\xE2\x82\xAC"},                     // €
        {852, "\x9F", "\xC4\x8D"},                          // č in the DOS Latin 2 page
        {1250, "", ""},
    };
    for (const auto& p : pripady)
        EXPECT_EQ(Texty_ZKodoveStrankyWindows(p.Vstup, p.Stranka), p.Vystup) << p.Stranka;
}

TEST(TextyZKodoveStranky, UnknownWindowsCodePageFallsBackToLatin1)
{
    EXPECT_EQ(Texty_ZKodoveStrankyWindows("\xE8", 4242), "\xC3\xA8");
}
#endif

} // namespace
