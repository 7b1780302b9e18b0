// Module identification: the implementation text, the eight identification fields and the RAM
// size texts.
#include "support/SimFixture.h"

using testbed::Identifikace;
using testbed::SimFixture;

namespace
{

class Ident : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Modul();
        Pripojit();
    }
};

// Three question marks padded with blanks to sixteen characters, the same width as a field that
// was really read.
const std::string NEZNAMA = "???             ";

TEST_F(Ident, CompleteTextFillsEveryFieldWithSixteenCharacters)
{
    // Each text fills a 16-byte slot, 128 bytes in all. The byte 0xED is a single character in the
    // slot but becomes two bytes of UTF-8 in the record, so Status below has sixteen characters in
    // seventeen bytes.
    simulator.setIdentification(
        0, Identifikace({"VORN-7241", "312345", "FW 2.14", "FPGA 1.07", "Aktivn\xED", "IO-KVA 0042",
                         "IO-KVB 0043", "11300F"}));
    std::array<std::uint8_t, 16> impl{};
    for (std::size_t i = 0; i < 16; ++i)
        impl[i] = static_cast<std::uint8_t>(i);
    simulator.setImplementation(0, impl);

    TVORNLKX_Info info;
    ASSERT_EQ(VORNLKX_ReadInfo(info), VORNLKX_OK);
    // The implementation is printed from byte 15 down to byte 0, four bytes to a group. The
    // ascending pattern 00 to 0F would expose a swap within a group or between groups.
    EXPECT_EQ(info.ImplementaceRQ9, "0F0E0D0C-0B0A0908-07060504-03020100");
    EXPECT_EQ(info.TypoveOznaceni, "VORN-7241       ");
    EXPECT_EQ(info.VyrobniCislo, "312345          ");
    EXPECT_EQ(info.Firmware, "FW 2.14         ");
    EXPECT_EQ(info.FPGA, "FPGA 1.07       ");
    EXPECT_EQ(info.Status, "Aktivní         ");
    EXPECT_EQ(info.VyrobniCisloIO1, "IO-KVA 0042     ");
    EXPECT_EQ(info.VyrobniCisloIO2, "IO-KVB 0043     ");
    EXPECT_EQ(info.DeviceStatus, "11300F          ");
}

TEST_F(Ident, EmptyBoardSlotsShowTheDefault)
{
    struct Pripad
    {
        const char* nazev;
        std::string slot; // 16 bytes
        std::string ocekavano;
    };
    // The first byte alone picks the default: a blank, NUL or 0xFF there hides the digits behind
    // it, while a later 0xFF is kept as a character, C3 BF in UTF-8. The split literals stop an
    // escape from swallowing the digits after it, and the explicit length 16 carries the leading
    // NUL into the string.
    const Pripad pripady[] = {
        {"blank first", " 1234567890ABCDE", NEZNAMA},
        {"NUL first",
         std::string("\0"
                     "234567890ABCDEF",
                     16),
         NEZNAMA},
        {"erased", std::string(16, '\xFF'), NEZNAMA},
        {"digit first, 0xFF later",
         "1\xFF"
         "34567890ABCDEF",
         "1\xC3\xBF"
         "34567890ABCDEF"},
    };
    for (const auto& p : pripady)
    {
        SCOPED_TRACE(p.nazev);
        simulator.setIdentification(0,
                                    Identifikace({"T", "S", "F", "P", "A", p.slot, p.slot, "44"}));
        TVORNLKX_Info info;
        ASSERT_EQ(VORNLKX_ReadInfo(info), VORNLKX_OK);
        EXPECT_EQ(info.VyrobniCisloIO1, p.ocekavano);
        EXPECT_EQ(info.VyrobniCisloIO2, p.ocekavano);
    }
}

TEST_F(Ident, ShortRepliesGiveShortFieldsAndZeroImplementationBytes)
{
    simulator.setIdentification(0, Identifikace({"VORN-7240", "307731", "", "", "", "", "", ""}));
    std::array<std::uint8_t, 16> impl;
    impl.fill(0xFF);
    simulator.setImplementation(0, impl);
    // The second argument lets one exchange pass first, so this relies on the implementation being
    // read before the identification. The lost byte 15 prints as the leading 00. The 127 bytes
    // fill seven slots and leave fifteen for the last.
    simulator.armFault(sim::Fault::FewerData);    // implementation: 15 bytes
    simulator.armFault(sim::Fault::FewerData, 1); // identification: 127 bytes

    TVORNLKX_Info info;
    ASSERT_EQ(VORNLKX_ReadInfo(info), VORNLKX_OK);
    EXPECT_EQ(info.ImplementaceRQ9, "00FFFFFF-FFFFFFFF-FFFFFFFF-FFFFFFFF");
    EXPECT_EQ(info.DeviceStatus, std::string(15, ' '));
    EXPECT_EQ(info.TypoveOznaceni, "VORN-7240       ");
}

TEST_F(Ident, AllOnesImplementation)
{
    std::array<std::uint8_t, 16> impl;
    impl.fill(0xFF);
    simulator.setImplementation(0, impl);
    TVORNLKX_Info info;
    ASSERT_EQ(VORNLKX_ReadInfo(info), VORNLKX_OK);
    EXPECT_EQ(info.ImplementaceRQ9, "FFFFFFFF-FFFFFFFF-FFFFFFFF-FFFFFFFF");
}

// A failed read keeps what earlier exchanges stored, so a caller must go by the return code and
// not by the contents. In the second call the implementation arrives and replaces "old", then the
// identification fails and its fields stay untouched.
TEST_F(Ident, FailuresLeaveTheRecordAsFarAsItGot)
{
    TVORNLKX_Info info;
    info.ImplementaceRQ9 = "old";
    info.TypoveOznaceni = "old";

    simulator.armFault(sim::Fault::NoReply);
    EXPECT_EQ(VORNLKX_ReadInfo(info), VORNLKX_CHYBA);
    EXPECT_EQ(info.ImplementaceRQ9, "old");

    testbed::VirtualniCas::ted += 2000;
    simulator.armFault(sim::Fault::BadChecksum, 1);
    EXPECT_EQ(VORNLKX_ReadInfo(info), VORNLKX_CHYBA);
    EXPECT_EQ(info.ImplementaceRQ9, "00000000-00000000-00000000-00000000");
    EXPECT_EQ(info.TypoveOznaceni, "old");
}

TEST(RamText, KnownCodesOnly)
{
    struct Pripad
    {
        const char* kod;
        const char* text;
    };
    // The code is matched as a whole, not digit by digit: 1 and 2 are both known digits, yet "12"
    // is unknown, as is "55" although "05" and "50" are listed. Length counts too, so "4 " and
    // "110" give the question marks.
    const Pripad pripady[] = {
        {"11", "256 kB + 256 kB"},
        {"02", "0 kB + 512 kB"},
        {"20", "512 kB + 0 kB"},
        {"33", "1 MB + 1 MB"},
        {"04", "0 MB + 2 MB"},
        {"40", "2 MB + 0 MB"},
        {"44", "2 MB + 2 MB"},
        {"05", "0 MB + 4 MB"},
        {"50", "4 MB + 0 MB"},
        {"12", "???"},
        {"55", "???"},
        {"1", "???"},
        {"", "???"},
        {"110", "???"},
        {"4 ", "???"},
    };
    for (const auto& p : pripady)
        EXPECT_EQ(VORNLKX_RamText(p.kod), p.text) << p.kod;
}

} // namespace
