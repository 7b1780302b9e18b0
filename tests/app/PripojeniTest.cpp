// Connection panel: connect, identification grid and Device Status, the output latch read at a
// connect, disconnect, restart, and the disconnect after a failed exchange.
#include "OknoFixture.h"

#include "app/DeviceStatus.h"

namespace okno
{
namespace
{

std::vector<std::string> Radky(const std::array<QString, 9>& r)
{
    std::vector<std::string> v;
    v.reserve(r.size());
    for (const QString& s : r)
        v.push_back(S(s));
    return v;
}

struct Status
{
    const char* text;
    std::vector<std::string> radky; // rows 8 to 16
};

void PrintTo(const Status& s, std::ostream* os)
{
    *os << '"' << s.text << '"';
}

class DeviceStatusRadky : public ::testing::TestWithParam<Status>
{
};

TEST_P(DeviceStatusRadky, DecodesCharactersOneToSix)
{
    EXPECT_EQ(Radky(DeviceStatus_Radky(QString::fromLatin1(GetParam().text))), GetParam().radky);
}

// "??\?)": the escaped mark keeps the text from being read as a trigraph.
INSTANTIATE_TEST_SUITE_P(
    , DeviceStatusRadky,
    ::testing::Values(
        Status{"11300F          ",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "1 (OK)",
                "1 (aktivováno)", "1 (H)", "1 (H)", "0 (OFF)"}},
        // Flags in lower case: a = 1010.
        Status{"11300a",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "0 (chyba)",
                "1 (aktivováno)", "0 (L)", "1 (H)", "0 (OFF)"}},
        // Status1 0, every initialisation text, Flags.4 from bit 0 of character 5 alone.
        Status{"44011f",
               {"2 MB + 2 MB", "0 (IDLE)", "0 (chyba)", "1 (chyba boot FPGA)", "1 (OK)",
                "1 (aktivováno)", "1 (H)", "1 (H)", "1 (ON)"}},
        Status{"502250",
               {"4 MB + 0 MB", "0 (IDLE)", "1 (v pořádku)", "2 (InitFPGA - chyba checksum)",
                "0 (chyba)", "0 (deaktivováno)", "0 (L)", "0 (L)", "1 (ON)"}},
        Status{"051BEC",
               {"0 MB + 4 MB", "1 (RUN)", "0 (chyba)", "B (??\?)", "0 (chyba)", "0 (deaktivováno)",
                "1 (H)", "1 (H)", "0 (OFF)"}},
        Status{"02D3D9",
               {"0 kB + 512 kB", "1 (RUN)", "0 (chyba)",
                "3 (InitFPGA - chyba verifikace dat I/O desky)", "1 (OK)", "0 (deaktivováno)",
                "0 (L)", "1 (H)", "1 (ON)"}},
        // Initialisation code outside 0 to 3.
        Status{"113702",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "7 (??\?)", "0 (chyba)",
                "1 (aktivováno)", "0 (L)", "0 (L)", "0 (OFF)"}},
        // Status1 not a hexadecimal digit: only rows 9 and 10 fail.
        Status{"11G00F",
               {"256 kB + 256 kB", "???", "???", "0 (bez chyby)", "1 (OK)", "1 (aktivováno)",
                "1 (H)", "1 (H)", "0 (OFF)"}},
        // Flags characters not digits: each fails on its own.
        Status{"11300G",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "???", "???", "???",
                "???", "0 (OFF)"}},
        Status{"1130 F",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "1 (OK)",
                "1 (aktivováno)", "1 (H)", "1 (H)", "???"}},
        // Missing characters.
        Status{"113",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", " (??\?)", "???", "???", "???",
                "???", "???"}},
        Status{"11300",
               {"256 kB + 256 kB", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "???", "???", "???",
                "???", "0 (OFF)"}},
        Status{"1", {"???", "???", "???", " (??\?)", "???", "???", "???", "???", "???"}},
        Status{"", {"???", "???", "???", " (??\?)", "???", "???", "???", "???", "???"}},
        // A RAM code the list does not know.
        Status{"99300F",
               {"???", "1 (RUN)", "1 (v pořádku)", "0 (bez chyby)", "1 (OK)", "1 (aktivováno)",
                "1 (H)", "1 (H)", "0 (OFF)"}}));

std::string Pole(const std::string& s)
{
    return s + std::string(16 - s.size(), ' ');
}

TEST_F(Okno, ConnectShowsTheChosenModulesIdentification)
{
    simulator.addModule(Modul("312345"));
    simulator.addModule(Modul("354321", "11G70a"));
    Otevrit();
    okno->ComboBox1->setCurrentIndex(1);
    Klik(okno->Button2);

    EXPECT_EQ(Sloupec1(),
              (std::vector<std::string>{
                  Pole("VORN-7241"), Pole("354321"), Pole("FW 1.02"), Pole("FPGA 2.1"), Pole("RUN"),
                  Pole("???"), Pole("KVA 0001"), Pole("11G70a"), "256 kB + 256 kB", "???", "???",
                  "7 (??\?)", "0 (chyba)", "1 (aktivováno)", "0 (L)", "1 (H)", "0 (OFF)"}));
    EXPECT_EQ(Stav(), "OK");
    EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(Povolene(), VsechnyTestove());
    // Only the chosen module was spoken to.
    EXPECT_TRUE(simulator.requests(0).empty());
    EXPECT_EQ(Pozadavky(0, 1), (std::vector<std::string>{"EB", "E0", "E1", "R0x8"}));
}

TEST_F(Okno, ConnectFailuresLeaveTheWindowDisconnected)
{
    simulator.addModule(Modul());
    Otevrit();

    simulator.armFault(sim::Fault::OpenFails);
    Klik(okno->Button2);
    EXPECT_EQ(Stav(), "Chyba připojení vybraného modulu");
    EXPECT_FALSE(Pripojeno);
    EXPECT_EQ(S(okno->Button2->text()), "Připojit");
    EXPECT_EQ(Povolene(), std::vector<std::string>{});
    EXPECT_EQ(simulator.openHandles(), 0);

    // The identification read fails: first its implementation part, then its texts.
    for (unsigned vymena : {1u, 2u})
    {
        simulator.clearRecords();
        simulator.armFault(sim::Fault::ErrorMark, vymena);
        Klik(okno->Button2);
        EXPECT_EQ(Stav(), "Chyba čtení identifikace zařízení");
        EXPECT_FALSE(Pripojeno);
        EXPECT_EQ(S(okno->Button2->text()), "Připojit");
        EXPECT_EQ(Povolene(), std::vector<std::string>{});
        EXPECT_EQ(Sloupec1(), std::vector<std::string>(17));
        EXPECT_EQ(simulator.openHandles(), 0);
        // Nothing after the failed read; the worker finds nothing to do either.
        Pruchody(5);
        EXPECT_EQ(Pozadavky().back(), vymena == 1 ? "E0" : "E1");
        EXPECT_EQ(Pozadavky().size(), vymena + 1);
    }

    Klik(okno->Button2);
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(Stav(), "OK");
}

TEST_F(Okno, ConnectWithoutModulesDoesNothing)
{
    Otevrit();
    ASSERT_EQ(PocetModulu, 0u);
    const std::string stav = Stav();
    okno->Button2Click(); // the button is disabled; the handler itself must also refuse
    EXPECT_EQ(Stav(), stav);
    EXPECT_FALSE(Pripojeno);
    EXPECT_EQ(S(okno->Button2->text()), "Připojit");
    EXPECT_EQ(simulator.opensTotal(), 0);
}

// The output latch as the module holds it becomes the boxes' pattern at a connect; each box
// that changes runs its click operation, which queues the pattern, and the worker writes it
// back after the connect's own reads.
TEST_F(Pripojene, ConnectLoadsTheOutputLatchIntoTheBoxes)
{
    std::array<std::uint8_t, 16> latch{};
    latch[0] = 0x05; // DOUT0 and DOUT2 high, set behind the window's back
    ASSERT_EQ(VORNLKX_WriteReg(0, latch, 1), VORNLKX_OK);
    Klik(okno->Button2);
    ASSERT_FALSE(Pripojeno);
    ASSERT_EQ(Zaskrtnuto(), 0x00);
    ASSERT_FALSE(PozadavekDOUT);
    simulator.clearRecords();

    ZaznamStavu zaznam(okno->StatusPanel0);
    Klik(okno->Button2);
    EXPECT_EQ(Zaskrtnuto(), 0x05);
    EXPECT_EQ(VzorDOUT, 0x05);
    EXPECT_TRUE(PozadavekDOUT);
    EXPECT_TRUE(zaznam.Videl("Probíhá zápis na DOUT0 ..."));
    EXPECT_TRUE(zaznam.Videl("Probíhá zápis na DOUT2 ..."));
    EXPECT_FALSE(zaznam.Videl("Probíhá zápis na DOUT1 ..."));
    EXPECT_EQ(Stav(), "OK");
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"EB", "E0", "E1", "R0x8", "W0=05"}));
    EXPECT_FALSE(PozadavekDOUT);

    // Changed while disconnected: the pattern and a pending write, that reach nothing; the
    // next connect puts the latch back.
    Klik(okno->Button2);
    Zaskrtnout(0x80);
    EXPECT_EQ(VzorDOUT, 0x80);
    EXPECT_TRUE(PozadavekDOUT);
    EXPECT_EQ(Stav(), "Zapsáno");
    Pruchody(3);
    simulator.clearRecords();
    Klik(okno->Button2);
    EXPECT_EQ(Zaskrtnuto(), 0x05);
    EXPECT_EQ(VzorDOUT, 0x05);
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"EB", "E0", "E1", "R0x8", "W0=05"}));
}

TEST_F(Pripojene, FailedLatchReadAtConnectClearsTheBoxesAndWritesZero)
{
    Zaskrtnout(0x0A);
    Pruchody(1);
    ASSERT_EQ(simulator.doutLatch(0), 0x0A);
    Klik(okno->Button2);
    simulator.clearRecords();

    // Hello, implementation, identification, then the latch read fails.
    simulator.armFault(sim::Fault::ErrorMark, 3);
    Klik(okno->Button2);
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(Stav(), "OK");
    EXPECT_EQ(Zaskrtnuto(), 0x00);
    EXPECT_EQ(VzorDOUT, 0x00);
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"EB", "E0", "E1", "R0x8", "W0=00"}));
    EXPECT_EQ(simulator.doutLatch(0), 0x00);
}

TEST_F(Pripojene, DisconnectClearsModesAndLeavesValues)
{
    simulator.setXdin(0, 1);
    Klik(okno->Button140);
    Pruchody(1);
    ASSERT_EQ(Bunka(okno->StringGrid140, 0, 1), "1");
    Zaskrtnout(0x21);
    // A restart requested just before (say while a write was timing out; its button is
    // disabled while XDIN is polled) goes with the connection.
    PozadavekRestartu = true;

    Klik(okno->Button2);

    OcekavatOdpojeno();
    EXPECT_EQ(Stav(), "");
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "1");
    EXPECT_EQ(Zaskrtnuto(), 0x21);
    EXPECT_EQ(VzorDOUT, 0x21);
    EXPECT_FALSE(PozadavekRestartu);
    EXPECT_EQ(okno->ComboBox1->count(), 1);
    // The pending write, the polls and the restart were dropped.
    const std::size_t pred = simulator.requests(0).size();
    Pruchody(200);
    EXPECT_EQ(simulator.requests(0).size(), pred);

    // Nor does the next connection restart the module unasked.
    Pripojit();
    Pruchody(200);
    EXPECT_EQ(simulator.restarts(0), 0);
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(Stav(), "OK");
}

TEST_F(Pripojene, RestartThatSucceedsDisconnects)
{
    Zaskrtnout(0x01); // pending: the disconnect drops it, nothing follows on a closed link
    Klik(okno->Button3);
    EXPECT_EQ(Stav(), "Zařízení restartováno");
    EXPECT_TRUE(PozadavekRestartu);

    ZaznamStavu zaznam(okno->StatusPanel0);
    Pruchody(1);
    EXPECT_EQ(Stav(), "Modul restartován");
    EXPECT_TRUE(zaznam.Videl("Modul restartován"));
    EXPECT_EQ(simulator.restarts(0), 1);
    EXPECT_FALSE(PozadavekRestartu);
    OcekavatOdpojeno();
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"EF"});
    Pruchody(5);
    EXPECT_EQ(Stav(), "Modul restartován");
}

TEST_F(Pripojene, RestartThatFailsStaysConnected)
{
    simulator.armFault(sim::Fault::ErrorMark);
    Klik(okno->Button3);
    Zaskrtnout(0x01);
    ZaznamStavu zaznam(okno->StatusPanel0);
    Pruchody(1);

    EXPECT_EQ(Stav(), "Chyba restartu modulu");
    EXPECT_TRUE(zaznam.Videl("Chyba restartu modulu"));
    EXPECT_TRUE(Pripojeno);
    EXPECT_FALSE(PozadavekRestartu);
    EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
    EXPECT_EQ(Povolene(), VsechnyTestove());
    // The failure ended that pass; the next one serves the pending write.
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"EF"});
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"EF", "W0=01"}));
}

// A user's disconnect between a failure and the worker's next pass settles the failure: the
// worker does not disconnect again, and never connects.
TEST_F(Pripojene, UserDisconnectAfterFailureWins)
{
    Klik(okno->Button140);
    simulator.armFault(sim::Fault::ErrorMark);
    Pruchody(1);
    ASSERT_EQ(Stav(), "Chyba čtení registru FPGA");
    ASSERT_TRUE(PozadavekOdpojeni);

    Klik(okno->Button2);
    EXPECT_EQ(Stav(), "");
    Pruchody(3);
    EXPECT_EQ(Stav(), "");
    OcekavatOdpojeno();

    // A late report, whatever made it run, connects nothing.
    PozadavekOdpojeni = true;
    OdpojeniPoChybe(nullptr);
    EXPECT_FALSE(Pripojeno);
    EXPECT_EQ(S(okno->Button2->text()), "Připojit");
    EXPECT_EQ(simulator.openHandles(), 0);
    EXPECT_FALSE(PozadavekOdpojeni);
}

} // namespace
} // namespace okno
