// Device search, open, close and restart.
#include "support/SimFixture.h"

using testbed::SimFixture;
using testbed::VirtualniCas;

namespace
{

using Spojeni = SimFixture;

// The cases fix the rule: a 3, two more digits and a capital A at the end. "300A" is the shortest
// accepted form, "31A" has a digit too few, and "312345a" fails on the letter's case.
TEST_F(Spojeni, OnlyChannelAOfSerialsThreeHundredToThreeNinetyNineIsListed)
{
    struct Pripad
    {
        const char* cislo;
        bool vybran;
    };
    const Pripad pripady[] = {
        {"312345A", true},  {"300000A", true},  {"399999A", true}, {"312345B", false},
        {"299999A", false}, {"400000A", false}, {"3A", false},     {"31A", false},
        {"3X2345A", false}, {"312345a", false}, {"312", false},    {"", false},
        {"300A", true},
    };
    for (const auto& p : pripady)
        simulator.addForeign({p.cislo, "Zarizeni X", 0});
    Hledat();
    std::vector<std::string> vybrano;
    for (std::uint32_t i = 0; i < VORNLKX_Data.PocetZarizeni; ++i)
        vybrano.push_back(VORNLKX_Data.DiagData[i].SerialNumber);
    // The expected list is built in table order, so the comparison checks the order of the search
    // as well as its choice.
    std::vector<std::string> ocekavano;
    for (const auto& p : pripady)
        if (p.vybran)
            ocekavano.emplace_back(p.cislo);
    EXPECT_EQ(vybrano, ocekavano);
}

TEST_F(Spojeni, ModulesAreListedInLibraryOrderWithTheirIndexes)
{
    simulator.addForeign({"FT4XJ2QA", "USB Serial Converter", 0});
    Modul("312345", "VORN-7241");
    Modul("307731", "VORN-7240");
    simulator.setLibraryVersion(0x00030211);

    EXPECT_EQ(Hledat(), 2u);
    EXPECT_EQ(seznam.polozky,
              (std::vector<std::string>{"VORN-7241  S/N 312345", "VORN-7240  S/N 307731"}));
    EXPECT_EQ(seznam.vybrana, 0);
    // The foreign device takes library index 0 and each module takes two, one per channel. The A
    // channels are therefore at 1 and 3, and it is this library index that is stored, not the
    // position in the list.
    EXPECT_EQ(VORNLKX_Data.DiagData[0].IndexFTDI, 1u);
    EXPECT_EQ(VORNLKX_Data.DiagData[1].IndexFTDI, 3u);
    EXPECT_EQ(VORNLKX_Data.DiagData[1].Description, "VORN-7240 A");
    EXPECT_EQ(VORNLKX_Data.DiagData[1].SerialNumber, "307731A");
    EXPECT_EQ(VORNLKX_Data.TabulkaModulu[1], "VORN-7240  S/N 307731");
    // Entries past the last module found must be empty.
    EXPECT_EQ(VORNLKX_Data.DiagData[2].IndexFTDI, 0u);
    EXPECT_TRUE(VORNLKX_Data.TabulkaModulu[2].empty());
    EXPECT_EQ(VORNLKX_Data.LibraryVersion, "3.02.11");
}

TEST_F(Spojeni, NothingAttachedOrNoModuleGivesAnEmptyList)
{
    // The stale entry shows that the list is cleared even when the search finds no device at all.
    seznam.polozky = {"stale"};
    EXPECT_EQ(Hledat(), 0u);
    EXPECT_TRUE(seznam.polozky.empty());
    simulator.addForeign({"FT4XJ2QA", "USB Serial Converter", 0});
    EXPECT_EQ(Hledat(), 0u);
    EXPECT_TRUE(seznam.polozky.empty());
}

// A field filled to its last byte has no terminating NUL, so the text's length has to be limited
// by the size of the field.
TEST_F(Spojeni, FullLengthFieldsWithoutNulAreTakenWhole)
{
    const std::string popis(62, 'D');
    sim::ModuleSpec m;
    m.serial = "312345678901234"; // 15 + "A" fills the 16-byte field
    m.description = popis;        // 62 + " A" fills the 64-byte field
    simulator.addModule(m);
    ASSERT_EQ(Hledat(), 1u);
    EXPECT_EQ(VORNLKX_Data.DiagData[0].SerialNumber, "312345678901234A");
    EXPECT_EQ(VORNLKX_Data.DiagData[0].Description, popis + " A");
    EXPECT_EQ(seznam.polozky[0], popis + "  S/N 312345678901234");
}

TEST_F(Spojeni, SearchStopsAtSixteenModules)
{
    for (int i = 0; i < 20; ++i)
        Modul(std::to_string(310000 + i));
    // Twenty modules are attached, and the search returns 16 as a normal count, not as an error.
    // The first sixteen are kept, so the last entry is 310000 + 15.
    EXPECT_EQ(Hledat(), VORNLKX_MAX_MODULU);
    EXPECT_EQ(seznam.polozky.size(), VORNLKX_MAX_MODULU);
    EXPECT_EQ(VORNLKX_Data.DiagData[15].SerialNumber, "310015A");
}

TEST_F(Spojeni, LibraryFailuresEndTheSearchWithThree)
{
    struct Pripad
    {
        sim::Fault chyba;
        // Number of matching library calls that succeed before the fault strikes. With 2, the
        // details of both channels of the first module are read and the third call fails, which
        // leaves one module in the list.
        unsigned preskocit;
        std::size_t polozek; // entries left in the list
    };
    const Pripad pripady[] = {
        {sim::Fault::LibraryVersionFails, 0, 0},
        {sim::Fault::DeviceListFails, 0, 0},
        {sim::Fault::DeviceDetailFails, 2, 1}, // the first module was taken before it
    };
    Modul("312345");
    Modul("307731");
    for (const auto& p : pripady)
    {
        simulator.armFault(p.chyba, p.preskocit);
        // The odd start value proves that the failing search itself writes the 0. The visible list
        // can still hold an entry while both counts are 0.
        std::uint32_t pocet = 99;
        EXPECT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_CHYBA_KNIHOVNY);
        EXPECT_EQ(pocet, 0u);
        EXPECT_EQ(VORNLKX_Data.PocetZarizeni, 0u);
        EXPECT_EQ(seznam.polozky.size(), p.polozek);
    }
}

TEST_F(Spojeni, VersionWordsBecomeDottedTexts)
{
    struct Pripad
    {
        std::uint32_t slovo;
        const char* text;
    };
    // The top byte is ignored, the next is printed in decimal without padding, and the lower two
    // as two hex digits each. So 0x00FFFFFF gives "255.FF.FF", and 0xAB010203 gives "1.02.03".
    for (const auto& p : {Pripad{0x00020C05, "2.0C.05"}, Pripad{0x00031211, "3.12.11"},
                          Pripad{0x00020805, "2.08.05"}, Pripad{0x00000000, "0.00.00"},
                          Pripad{0x00FFFFFF, "255.FF.FF"}, Pripad{0xAB010203, "1.02.03"}})
        EXPECT_EQ(VORNLKX_VerzeText(p.slovo), p.text);

    Modul();
    simulator.setDriverVersion(0x00020805);
    Hledat();
    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
    EXPECT_EQ(VORNLKX_Data.DriverVersion, "2.08.05");
}

TEST_F(Spojeni, OpenFailuresCloseTheDeviceAgain)
{
    struct Pripad
    {
        sim::Fault chyba;
        int vysledek;
    };
    Modul();
    Hledat();
    // Only a refused open returns VORNLKX_CHYBA_OTEVRENI. The other cases fail once the device is
    // already open, so the handle has to be closed on the way out; openHandles() would otherwise
    // stay at 1.
    for (const auto& p : {Pripad{sim::Fault::OpenFails, VORNLKX_CHYBA_OTEVRENI},
                          Pripad{sim::Fault::DriverVersionFails, VORNLKX_CHYBA_ZARIZENI},
                          Pripad{sim::Fault::FlowControlFails, VORNLKX_CHYBA_ZARIZENI},
                          Pripad{sim::Fault::NoReply, VORNLKX_CHYBA_ZARIZENI},
                          Pripad{sim::Fault::ErrorMark, VORNLKX_CHYBA_ZARIZENI}})
    {
        simulator.armFault(p.chyba);
        EXPECT_EQ(VORNLKX_Open(0), p.vysledek);
        EXPECT_FALSE(VORNLKX_Data.OtevrenoA);
        EXPECT_EQ(simulator.openHandles(), 0);
        VirtualniCas::ted += 2000;
    }
    EXPECT_EQ(VORNLKX_Open(0), VORNLKX_OK) << "the module can be opened again afterwards";
}

TEST_F(Spojeni, OpenOutsideTheLastSearchTouchesNoDevice)
{
    Modul();
    Hledat();
    const int otevreni = simulator.opensTotal();
    // One module was found, so 0 is the single valid index. Index 1 lies inside the sixteen-entry
    // table but past the search's count, and 16 is the first index outside the table.
    for (const int index : {-1, 1, 16, 1000})
        EXPECT_EQ(VORNLKX_Open(index), VORNLKX_CHYBA_OTEVRENI);
    EXPECT_EQ(simulator.opensTotal(), otevreni);
}

TEST_F(Spojeni, OpeningAnotherModuleClosesTheFirst)
{
    Modul("312345");
    Modul("307731");
    Hledat();
    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
    ASSERT_EQ(VORNLKX_Open(1), VORNLKX_OK);
    EXPECT_EQ(simulator.openHandles(), 1);
    // The simulator numbers whole modules here, while the library index counts channels.
    EXPECT_EQ(simulator.requests(1).size(), 1u) << "the hello went to the second module";
    EXPECT_EQ(VORNLKX_Close(), VORNLKX_OK);
    EXPECT_EQ(simulator.openHandles(), 0);
    EXPECT_EQ(VORNLKX_Close(), VORNLKX_OK) << "closing twice is harmless";
}

TEST_F(Spojeni, SearchWhileConnectedKeepsTheConnection)
{
    Modul();
    Pripojit();
    // The search refills the shared VORNLKX_Data while a module is open, so it must leave the open
    // state and the handle alone. If the handle were lost, the write below would fail and the
    // close would leave one open.
    EXPECT_EQ(Hledat(), 1u);
    EXPECT_TRUE(VORNLKX_Data.OtevrenoA);
    std::array<std::uint8_t, 16> data{};
    data[0] = 0x81;
    EXPECT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_OK) << "the link still works";
    VORNLKX_Close();
    EXPECT_EQ(simulator.openHandles(), 0) << "and the disconnect closes it";
    EXPECT_EQ(VORNLKX_Open(0), VORNLKX_OK);
}

TEST_F(Spojeni, RestartIsAcknowledgedOrFails)
{
    Modul();
    Pripojit();
    std::array<std::uint8_t, 16> data{};
    // Outputs are set first, because a latch that was 0 all along would prove nothing about the
    // restart.
    data[0] = 0xFF;
    ASSERT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_OK);
    EXPECT_EQ(VORNLKX_Restart(), VORNLKX_OK);
    EXPECT_EQ(simulator.restarts(0), 1);
    EXPECT_EQ(simulator.doutLatch(0), 0) << "registers are back at their power-on values";
    EXPECT_TRUE(VORNLKX_Data.OtevrenoA) << "the caller disconnects, not the restart";

    simulator.armFault(sim::Fault::NoReply);
    EXPECT_EQ(VORNLKX_Restart(), VORNLKX_CHYBA);
}

} // namespace
