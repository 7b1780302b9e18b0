// Digital panels: the start/stop buttons of the continuous modes, XDIN and DIN polling, the DOUT
// check boxes and the walking-bit test.
#include "OknoFixture.h"

#include <cstdio>

namespace okno
{
namespace
{

struct Rezim
{
    const char* jmeno;
    QPushButton* TForm1::*tlacitko;
    const char* start;
    const std::atomic<bool>* priznak; // raised by Start, lowered by Stop
};

void PrintTo(const Rezim& p, std::ostream* os)
{
    *os << p.jmeno;
}

class Rezimy : public Pripojene, public ::testing::WithParamInterface<Rezim>
{
};

// Starting a continuous mode leaves only its own button usable, so that one runs at a time.
TEST_P(Rezimy, StartDisablesTheOtherTestsAndStopEnablesThemAgain)
{
    const Rezim& r = GetParam();
    QPushButton* b = okno->*r.tlacitko;
    Klik(b);
    EXPECT_EQ(S(b->text()), "Stop");
    EXPECT_TRUE(*r.priznak);
    EXPECT_EQ(Povolene(), std::vector<std::string>{S(b->objectName())});
    for (QCheckBox* c : okno->CheckBoxy)
        EXPECT_TRUE(c->isEnabled());
    EXPECT_TRUE(okno->ComboBox100->isEnabled());
    EXPECT_TRUE(okno->Button2->isEnabled());
    EXPECT_TRUE(okno->Button4->isEnabled());

    Klik(b);
    EXPECT_EQ(S(b->text()), r.start);
    EXPECT_FALSE(*r.priznak);
    EXPECT_EQ(Povolene(), VsechnyTestove());
}

INSTANTIATE_TEST_SUITE_P(
    , Rezimy,
    ::testing::Values(Rezim{"AIN", &TForm1::Button100, "Start", &PozadavekStartAIN},
                      Rezim{"XDIN", &TForm1::Button140, "Start", &CteniXDIN},
                      Rezim{"DIN", &TForm1::Button400, "Start", &CteniDIN},
                      Rezim{"DOUTTest", &TForm1::Button401, "Test", &TestDOUT}),
    [](const ::testing::TestParamInfo<Rezim>& i) { return i.param.jmeno; });

TEST_F(Pripojene, XdinShowsBitZeroAtEachPoll)
{
    simulator.setXdin(0, 0xFE);
    Klik(okno->Button140);
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"R15x1"});
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "0");

    simulator.setXdin(0, 0x01);
    Bezet(99);
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "0");
    Pruchody(1);
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "1");
    EXPECT_EQ(Pozadavky().size(), 2u);

    Klik(okno->Button140);
    simulator.setXdin(0, 0x00);
    Bezet(300);
    EXPECT_EQ(Pozadavky().size(), 2u);
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "1");
}

TEST_F(Pripojene, DinShowsEveryInputAndKeepsThemOnAFailedRead)
{
    EXPECT_EQ(RadekDIN(), std::vector<std::string>(8, ""));
    simulator.setDin(0, 0xA5);
    Klik(okno->Button400);
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"R0x8"});
    EXPECT_EQ(RadekDIN(), (std::vector<std::string>{"1", "0", "1", "0", "0", "1", "0", "1"}));

    simulator.setDin(0, 0xFF);
    Bezet(100);
    EXPECT_EQ(RadekDIN(), std::vector<std::string>(8, "1"));

    simulator.setDin(0, 0x00);
    simulator.armFault(sim::Fault::BadChecksum);
    Bezet(100);
    EXPECT_EQ(Stav(), "Chyba čtení registru FPGA");
    Pruchody(1);
    EXPECT_EQ(Stav(), "Chyba čtení registru FPGA - zařízení odpojeno");
    EXPECT_EQ(RadekDIN(), std::vector<std::string>(8, "1"));
    OcekavatOdpojeno();
}

// One stamp serves both polls: switching from XDIN to DIN, the first DIN read waits until
// 100 ms have passed since the last XDIN read.
TEST_F(Pripojene, XdinAndDinShareTheirStamp)
{
    Klik(okno->Button140);
    Pruchody(1);
    const std::uint32_t xdin = VirtualniCas::ted;
    Bezet(40);
    Klik(okno->Button140);
    Klik(okno->Button400);
    const auto casy = CasyPozadavku(200, "R0x8");
    ASSERT_EQ(casy.size(), 2u);
    EXPECT_EQ(casy[0] - xdin, 100u);
    EXPECT_EQ(casy[1] - xdin, 200u);
}

// An XDIN value read while Stop was pressed is not shown.
TEST_F(Okno, XdinReadAfterStopIsNotShown)
{
    bool zastavit = false;
    sim::ModuleSpec m = Modul();
    m.xdinSource = [this, &zastavit](double) -> std::uint8_t
    {
        if (zastavit)
        {
            zastavit = false;
            okno->Button140Click();
        }
        return 1;
    };
    simulator.addModule(m);
    Otevrit();
    Pripojit();
    Klik(okno->Button140);
    zastavit = true;
    Pruchody(1);
    EXPECT_FALSE(zastavit);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"R15x1"});
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "0");
    EXPECT_EQ(S(okno->Button140->text()), "Start");
}

// Each box changes its own bit, says so at once, and queues the pattern for the worker.
TEST_F(Pripojene, EachBoxWritesThePatternWithItsBit)
{
    ZaznamStavu zaznam(okno->StatusPanel0);
    unsigned vzor = 0;
    std::vector<std::string> ocekavane;
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 3, 0, 7})
    {
        zaznam.texty.clear();
        Klik(okno->CheckBoxy[static_cast<std::size_t>(n)]);
        vzor ^= 1u << n;
        EXPECT_TRUE(zaznam.Videl("Probíhá zápis na DOUT" + std::to_string(n) + " ..."));
        EXPECT_EQ(Stav(), "Zapsáno");
        EXPECT_EQ(VzorDOUT, vzor);
        EXPECT_TRUE(PozadavekDOUT);
        Pruchody(1);
        char t[16];
        std::snprintf(t, sizeof t, "W0=%02X", vzor);
        ocekavane.push_back(t);
        EXPECT_EQ(simulator.doutLatch(0), vzor);
    }
    EXPECT_EQ(Pozadavky(), ocekavane);
}

// Writes to the outputs during `ms` of passes, with the boxes as they stood after each.
struct ZapisDOUT
{
    std::uint32_t cas;
    std::uint8_t vzor;
    std::uint8_t boxy;
};

class WalkingBit : public Pripojene
{
protected:
    std::vector<ZapisDOUT> Zapisy(std::uint32_t ms)
    {
        std::vector<ZapisDOUT> z;
        const std::uint32_t od = VirtualniCas::ted;
        std::size_t videno = simulator.requests(0).size();
        while (VirtualniCas::ted - od < ms)
        {
            EXPECT_TRUE(w.Pruchod());
            const auto r = simulator.requests(0);
            for (std::size_t i = videno; i < r.size(); ++i)
                if (r[i].command == 0x50 && r[i].address == 0 && r[i].data.size() == 1)
                    z.push_back({VirtualniCas::ted, r[i].data[0], Zaskrtnuto()});
            videno = r.size();
        }
        return z;
    }
};

// From boxes already checked the test still begins with DOUT0 alone, then one step and its
// write every 500 ms, round to DOUT0 again.
TEST_F(WalkingBit, WalksOneOutputAlongEveryHalfSecond)
{
    Zaskrtnout(0x0A);
    Pruchody(1);
    ASSERT_EQ(simulator.doutLatch(0), 0x0A);
    Klik(okno->Button401);
    EXPECT_EQ(VzorDOUT, 0);

    const std::uint32_t od = VirtualniCas::ted;
    const auto z = Zapisy(9 * 500);
    const std::uint8_t vzory[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01};
    ASSERT_EQ(z.size(), std::size(vzory));
    for (std::size_t i = 0; i < z.size(); ++i)
    {
        EXPECT_EQ(z[i].cas - od, 1 + 500 * i) << i;
        EXPECT_EQ(z[i].vzor, vzory[i]) << i;
        EXPECT_EQ(z[i].boxy, vzory[i]) << i;
    }

    // Stopped: the last pattern stays on the outputs, in the pattern and in the boxes.
    Klik(okno->Button401);
    EXPECT_EQ(S(okno->Button401->text()), "Test");
    EXPECT_TRUE(Zapisy(1000).empty());
    EXPECT_EQ(simulator.doutLatch(0), 0x01);
    EXPECT_EQ(VzorDOUT, 0x01);
    EXPECT_EQ(Zaskrtnuto(), 0x01);
}

struct Krok
{
    std::uint8_t zaskrtnuto; // boxes set during the test
    std::uint8_t dalsi;      // the next step's pattern
};

void PrintTo(const Krok& k, std::ostream* os)
{
    *os << int{k.zaskrtnuto} << " -> " << int{k.dalsi};
}

class WalkingBitKrok : public WalkingBit, public ::testing::WithParamInterface<Krok>
{
};

// A pattern changed by the boxes during the test is written at once and walks on from there.
TEST_P(WalkingBitKrok, WalksOnFromTheBoxes)
{
    Klik(okno->Button401);
    Pruchody(1);
    ASSERT_EQ(simulator.doutLatch(0), 0x01);

    Zaskrtnout(GetParam().zaskrtnuto);
    EXPECT_EQ(VzorDOUT, GetParam().zaskrtnuto);
    const auto z = Zapisy(500);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0].vzor, GetParam().zaskrtnuto);
    EXPECT_EQ(z[1].vzor, GetParam().dalsi);
    EXPECT_EQ(z[1].boxy, GetParam().dalsi);
    EXPECT_EQ(VzorDOUT, GetParam().dalsi);
}

INSTANTIATE_TEST_SUITE_P(, WalkingBitKrok,
                         ::testing::Values(Krok{192, 128}, Krok{129, 2}, Krok{3, 6}, Krok{0, 1},
                                           Krok{128, 1}, Krok{0x55, 0xAA}),
                         [](const ::testing::TestParamInfo<Krok>& i) {
                             return "From" + std::to_string(i.param.zaskrtnuto) + "To" +
                                    std::to_string(i.param.dalsi);
                         });

} // namespace
} // namespace okno
