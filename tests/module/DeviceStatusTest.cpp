// Device Status decoded as the connection tab decodes it, character by character, and the texts
// of its fields.
#include "module/DeviceStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace
{

using modul::decodeDeviceStatus;

struct Case
{
    const char* text;
    const char* ram;
    std::optional<bool> running;
    std::optional<bool> ioPowerOk;
    std::optional<int> init;
    const char* initText;
    std::optional<std::uint8_t> flags;
    std::optional<bool> dip;
};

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

// The texts the connection tab, the automatic test and the HTML report all show.
TEST(DeviceStatus, RowsOfTheConnectionTab)
{
    using Rows = std::array<std::string, 9>;
    const std::pair<const char*, Rows> cases[] = {
        {"44301F",
         {"2 MB + 2 MB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "1 (OK)", "1 (aktivováno)",
          "1 (H)", "1 (H)", "1 (ON)"}},
        {"1122A0",
         {"256 kB + 256 kB", "0 (IDLE)", "1 (v pořádku)", "2 (InitFPGA - chyba checksum)",
          "0 (chyba)", "0 (deaktivováno)", "0 (L)", "0 (L)", "0 (OFF)"}},
        // An unknown status keeps its character; digits that are not there read "???".
        {"11G7",
         {"256 kB + 256 kB", "???", "???",
          "7 ("
          "???"
          ")",
          "???", "???", "???", "???", "???"}},
        {"",
         {"???", "???", "???",
          " ("
          "???"
          ")",
          "???", "???", "???", "???", "???"}},
        {"113\xC3\xA9"
         "0F",
         {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)",
          "\xC3\xA9 ("
          "???"
          ")",
          "1 (OK)", "1 (aktivováno)", "1 (H)", "1 (H)", "0 (OFF)"}},
    };
    for (const auto& [text, rows] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(modul::deviceStatusRows(decodeDeviceStatus(text)), rows);
    }
}

TEST(DeviceStatus, BrokenUtf8IsNoDigit)
{
    const auto d = decodeDeviceStatus("11\xC3"
                                      "00F");
    EXPECT_EQ(d.running, std::nullopt);
    EXPECT_EQ(d.initStatus, 0);
    EXPECT_EQ(d.ramText, "256 kB + 256 kB");
}

} // namespace
