// Device Status decoded as the connection tab decodes it, character by character.
#include "autotest/DeviceStatus.h"

#include <gtest/gtest.h>

namespace
{

using autotest::decodeDeviceStatus;

// One row: the status text and what each decoded field must hold. An empty optional means the
// character is missing or has no valid code, which differs from false or 0.
struct Case
{
    const char* text;
    const char* ram;
    std::optional<bool> running;
    std::optional<bool> ioPowerOk;
    std::optional<int> init;
    const char* initText;
    // Comes from the sixth character alone, so the four-character "0233" leaves it empty.
    std::optional<std::uint8_t> flags;
    std::optional<bool> dip;
};

// "12113A" traced: the pair "12" names no memory size; the third character, 1, has bit 0 set
// (running) and bit 1 clear (I/O power bad); the fourth is init code 1; the fifth, 3, is odd, so
// the DIP switch is on; the sixth gives flags 0x0A.
const Case kCases[] = {
    {"11300F          ", "256 kB + 256 kB", true, true, 0, "bez chyby", 0x0F, false},
    {"44301F", "2 MB + 2 MB", true, true, 0, "bez chyby", 0x0F, true},
    {"5020a1", "4 MB + 0 MB", false, true, 0, "bez chyby", 0x01, false}, // character 3 "2"
    {"12113A", "???", true, false, 1, "chyba boot FPGA", 0x0A, true},
    {"0233", "0 kB + 512 kB", true, true, 3, "InitFPGA - chyba verifikace dat I/O desky", {}, {}},
    {"11G70F", "256 kB + 256 kB", {}, {}, {}, "???", 0x0F, false}, // G: no digit; 7: no code
    {"11", "256 kB + 256 kB", {}, {}, {}, "???", {}, {}},
    {"", "???", {}, {}, {}, "???", {}, {}},
    // Characters, not bytes: a Latin-1 letter is two bytes of UTF-8 and one character.
    {"\xC3\xA9"
     "1300F",
     "???", true, true, 0, "bez chyby", 0x0F, false},
    {"1\xC3\xA9"
     "300F",
     "???", true, true, 0, "bez chyby", 0x0F, false},
    {"113\xC3\xA9"
     "0F",
     "256 kB + 256 kB",
     true,
     true,
     {},
     "???",
     0x0F,
     false},
};

TEST(DeviceStatus, DecodedLikeTheConnectionTab)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.text);
        const auto d = decodeDeviceStatus(c.text);
        // The raw text must survive whole, trailing blanks included.
        EXPECT_EQ(d.raw, c.text);
        EXPECT_EQ(d.ramText, c.ram);
        EXPECT_EQ(d.running, c.running);
        EXPECT_EQ(d.ioPowerOk, c.ioPowerOk);
        EXPECT_EQ(d.initStatus, c.init);
        EXPECT_EQ(d.initText, c.initText);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.dipSwitch2, c.dip);
    }
}

TEST(DeviceStatus, BrokenUtf8IsNoDigit)
{
    // The literal is split because a hex escape would otherwise swallow the digits after it.
    const auto d = decodeDeviceStatus("11\xC3"
                                      "00F");
    EXPECT_EQ(d.running, std::nullopt);
    EXPECT_EQ(d.initStatus, 0);
    EXPECT_EQ(d.ramText, "256 kB + 256 kB");
}

} // namespace
