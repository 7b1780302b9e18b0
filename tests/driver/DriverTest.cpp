// Driver operations: what each puts on the wire, what it leaves in the record, and its log.
#include "driver/M_VORN7240_LKX.h"
#include "log/M_Log.h"
#include "support/SimFixture.h"

#include <sstream>

using testbed::SimFixture;

namespace
{

// Fixture that sends the driver's log into a string stream, so a test can compare every line a
// call wrote. Tests call the driver, check the simulator and VORN7240_Data, then match Radky()
// against lines built with D and E.
class Driver : public SimFixture
{
protected:
    std::ostringstream log;

    void SetUp() override
    {
        SimFixture::SetUp();
        Modul();
        Pripojit();
        // The record is global, so values left by an earlier test would otherwise show up in this
        // one.
        VORN7240_Data = TVORN7240_Data{};
        // Every category, semicolon layout, tick stamps: the lines can be compared as text.
        Log_Data.CFG.Povoleno = 0xFFFFFFFFu;
        Log_Data.CFG.TypSouboru = 1;
        Log_Data.CFG.TypCasZnacky = 0;
        // Log_Data keeps a plain pointer to this fixture's stream, good only while the fixture
        // lives; TearDown has to clear it.
        Log_Data.ID.FS = &log;
    }

    void TearDown() override
    {
        // Log_Data outlives the fixture, so its pointer to the stream must be gone before the
        // stream is destroyed.
        Log_Data = TLog_Data{};
        SimFixture::TearDown();
    }

    // The log as "level;source;message" lines, time stamps dropped.
    std::vector<std::string> Radky() const
    {
        std::vector<std::string> r;
        std::istringstream in(log.str());
        std::string radek;
        while (std::getline(in, radek))
        {
            // getline takes away only the LF, so the CR must still stand at the end; it is dropped
            // next.
            EXPECT_FALSE(radek.empty() || radek.back() != '\r') << "lines end in CR LF";
            radek.pop_back();
            // Cuts through the first semicolon: "123;Detail ;VORN   ;x" becomes "Detail ;VORN
            // ;x". A line without a semicolon stays whole, because npos + 1 wraps to 0.
            r.push_back(radek.substr(radek.find(';') + 1));
        }
        return r;
    }

    // Level and source are both padded to seven characters, and the comparison is exact, so the
    // spaces count.
    static std::string D(const std::string& zprava) { return "Detail ;VORN   ;" + zprava; }
    static std::string E(const std::string& zprava) { return "Error  ;VORN   ;" + zprava; }
};

TEST_F(Driver, ControlWritesStopAndStart)
{
    ASSERT_EQ(VORN7240_StopMereniGenerovani(), 0);
    EXPECT_EQ(simulator.registers(0)[216], 0);
    ASSERT_EQ(VORN7240_StartMereniSW(), 0);
    EXPECT_EQ(simulator.registers(0)[216], 5);

    simulator.armFault(sim::Fault::NoReply);
    EXPECT_EQ(VORN7240_StopMereniGenerovani(), 3);
    testbed::VirtualniCas::ted += 2000;
    simulator.armFault(sim::Fault::ErrorMark);
    EXPECT_EQ(VORN7240_StartMereniSW(), 3);

    // A call that succeeds logs its start and its "konec"; one that fails logs the error line in
    // place of "konec".
    EXPECT_EQ(Radky(), (std::vector<std::string>{
                           D("VORN7240_StopMereniGenerovani - start"),
                           D("VORN7240_StopMereniGenerovani - konec"),
                           D("VORN7240_StartMereniSW - start"),
                           D("VORN7240_StartMereniSW - konec"),
                           D("VORN7240_StopMereniGenerovani - start"),
                           E("VORN7240_StopMereniGenerovani - chyba - VORNLKX_WriteReg"),
                           D("VORN7240_StartMereniSW - start"),
                           E("VORN7240_StartMereniSW - chyba - VORNLKX_WriteReg"),
                       }));
}

TEST_F(Driver, ConfigurationBytesCarryRangeAndResolution)
{
    auto& d = VORN7240_Data;
    d.RozsahAIN = {1, 7, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    // Only the lowest bit of the resolution reaches the wire, as bit 7 over the range. Range 7
    // with resolution 1 gives 0x87, range 3 with resolution 2 stays 3, and range 0 with resolution
    // 3 gives 0x80.
    d.RozliseniAIN = {0, 1, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    d.DelickaAIN = 0x12345680; // the top byte is lost
    ASSERT_EQ(VORN7240_AIN_ZapisKonfig(), 0);

    const auto r = simulator.registers(0);
    const std::array<std::uint8_t, 16> konfig = {1, 0x87, 0x80, 3, 0x80, 0, 0, 0,
                                                 0, 0,    0,    0, 0,    0, 0, 0x82};
    EXPECT_TRUE(std::equal(konfig.begin(), konfig.end(), r.begin() + 176));
    // The divider goes out low byte first in three registers: 0x12345680 becomes 0x80, 0x56, 0x34.
    EXPECT_EQ(r[192], 0x80);
    EXPECT_EQ(r[193], 0x56);
    EXPECT_EQ(r[194], 0x34);
    // Channels with a nonzero range are counted: 0, 1, 3 and 15. Channels 2 and 4 carry a
    // resolution bit but have range 0, so they do not count.
    EXPECT_EQ(d.PocetMerenychAIN, 4);

    const auto pozadavky = simulator.requests(0);
    // The size must hold before the two requests are indexed below.
    ASSERT_EQ(pozadavky.size(), 2u);
    EXPECT_EQ(pozadavky[0].address, 176);
    EXPECT_EQ(pozadavky[0].data.size(), 16u);
    EXPECT_EQ(pozadavky[1].address, 192);
    EXPECT_EQ(pozadavky[1].data.size(), 3u);

    EXPECT_EQ(Radky(),
              (std::vector<std::string>{
                  D("VORN7240_AIN_ZapisKonfig - start"),
                  D("VORN7240_AIN_ZapisKonfig - konfigurace AIN - rozsah - VORN7240_ZapisReg16"),
                  D("VORN7240_AIN_ZapisKonfig - konfigurace AIN - vzorkovaci frekvence - "
                    "VORN7240_ZapisReg16"),
                  D("VORN7240_AIN_ZapisKonfig - konec"),
              }));
}

TEST_F(Driver, ConfigurationFailureAtEitherWrite)
{
    auto& d = VORN7240_Data;
    d.RozsahAIN.fill(1);
    // A value no count can give, so an untouched field is told apart from one set to 0.
    d.PocetMerenychAIN = -1;
    simulator.armFault(sim::Fault::WriteFails);
    EXPECT_EQ(VORN7240_AIN_ZapisKonfig(), 3);
    EXPECT_EQ(d.PocetMerenychAIN, -1) << "the first write failed: count not updated";

    // The 1 lets one exchange through, so the fault meets the divider write. By then the ranges
    // are written and all 16 channels, each with range 1, are counted.
    simulator.armFault(sim::Fault::BadChecksum, 1);
    EXPECT_EQ(VORN7240_AIN_ZapisKonfig(), 3);
    EXPECT_EQ(d.PocetMerenychAIN, 16) << "the second write failed: count already updated";

    const auto radky = Radky();
    const std::string chyba = E("VORN7240_AIN_ZapisKonfig - chyba - VORN7240_ZapisReg16");
    // Both failures log the same text, so the log alone does not tell which write failed.
    EXPECT_EQ(std::count(radky.begin(), radky.end(), chyba), 2);
    EXPECT_EQ(std::count(radky.begin(), radky.end(), D("VORN7240_AIN_ZapisKonfig - konec")), 0);
}

TEST_F(Driver, DigitalReadsFillTheRecordOrLeaveIt)
{
    std::array<std::uint8_t, 16> dout{};
    dout[0] = 0x3C;
    // Written through the link layer below the driver, so this setup adds nothing to the log
    // compared at the end.
    ASSERT_EQ(VORNLKX_WriteReg(0, dout, 1), VORNLKX_OK);
    simulator.setDin(0, 0xA5);
    simulator.setXdin(0, 0x01);

    ASSERT_EQ(VORN7240_DIO_Cteni(), 0);
    EXPECT_EQ(VORN7240_Data.HodnotaDIO[0], 0x3C);
    EXPECT_EQ(VORN7240_Data.HodnotaDIO[1], 0xA5);
    ASSERT_EQ(VORN7240_XDIN_Cteni(), 0);
    EXPECT_EQ(VORN7240_Data.HodnotaXDIN, 0x01);

    // The inputs change before the failing reads: a read that stored its value in spite of the
    // error would leave 0 here, not 0xA5 and 0x01.
    simulator.setDin(0, 0x00);
    simulator.setXdin(0, 0x00);
    simulator.armFault(sim::Fault::ReadFails);
    EXPECT_EQ(VORN7240_DIO_Cteni(), 2);
    simulator.armFault(sim::Fault::WrongSequence);
    EXPECT_EQ(VORN7240_XDIN_Cteni(), 2);
    EXPECT_EQ(VORN7240_Data.HodnotaDIO[1], 0xA5);
    EXPECT_EQ(VORN7240_Data.HodnotaXDIN, 0x01);

    // A failed read leaves only its start line, with neither an end nor an error line.
    EXPECT_EQ(Radky(), (std::vector<std::string>{
                           D("VORN7240_DIO_Cteni - start"),
                           D("VORN7240_DIO_Cteni - konec"),
                           D("VORN7240_XDIN_Cteni - start"),
                           D("VORN7240_XDIN_Cteni - konec"),
                           D("VORN7240_DIO_Cteni - start"),
                           D("VORN7240_XDIN_Cteni - start"),
                       }));
}

TEST_F(Driver, DoutWriteLogsItsEndEvenWhenItFails)
{
    // Only the first element may go out; the 0xFF in the others would show up in the request if
    // more were sent.
    VORN7240_Data.HodnotaDOUT = {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(VORN7240_DOUT0_Zapis(), 0);
    EXPECT_EQ(simulator.doutLatch(0), 0x81);
    ASSERT_EQ(simulator.requests(0).size(), 1u);
    EXPECT_EQ(simulator.requests(0)[0].data, std::vector<std::uint8_t>{0x81});

    simulator.armFault(sim::Fault::WriteShort);
    // The log is the same as for a good write, so the return value is the only sign of the
    // failure.
    EXPECT_EQ(VORN7240_DOUT0_Zapis(), 1);
    EXPECT_EQ(Radky(), (std::vector<std::string>{
                           D("VORN7240_DOUT0_Zapis - start"),
                           D("VORN7240_DOUT0_Zapis - konec"),
                           D("VORN7240_DOUT0_Zapis - start"),
                           D("VORN7240_DOUT0_Zapis - konec"),
                       }));
}

TEST_F(Driver, RegisterPassThroughKeepsTheLinkResult)
{
    std::array<std::uint8_t, 16> data{};
    // Lengths 0 and 17 fall just outside the 1 to 16 bytes of a block; both are refused with 1 and
    // no write reaches the simulator.
    EXPECT_EQ(VORN7240_ZapisReg16(0, data, 0), 1);
    EXPECT_EQ(VORN7240_ZapisReg16(0, data, 17), 1);
    std::uint8_t b = 0;
    EXPECT_EQ(VORN7240_CteniReg16(0, &b, 0), 1);
    EXPECT_TRUE(simulator.writes(0).empty());
}

TEST_F(Driver, LogOffWritesNothing)
{
    // Has to come after SetUp, which turns every category on.
    Log_Data.CFG.Povoleno = 0;
    ASSERT_EQ(VORN7240_DIO_Cteni(), 0);
    EXPECT_TRUE(log.str().empty());
}

} // namespace
