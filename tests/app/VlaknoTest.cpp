// The worker's passes: every failed exchange ends in a disconnect with its text, the intervals
// of the periodic branches, also across the wrap of the tick counter, and the link left alone
// once a hand-over has disconnected.
#include "OknoFixture.h"

#include <tuple>

namespace okno
{
namespace
{

struct Porucha
{
    const char* jmeno;
    std::function<void(TForm1&)> spustit; // what the user set going
    unsigned vymena;                      // exchanges of the pass before the failing one
    const char* text;
    const char* posledni; // the failed request, the last one the module ever gets
};

std::function<void(TForm1&)> Klikem(QPushButton* TForm1::*b)
{
    return [b](TForm1& f) { QTest::mouseClick(f.*b, Qt::LeftButton); };
}

void PrintTo(const Porucha& p, std::ostream* os)
{
    *os << p.jmeno;
}

// Button121 .. Button132 by their index: "Zapsat", "-10V", "-5V", "0V", "+5V", "+10V" per row.
std::function<void(TForm1&)> Preset(std::size_t i)
{
    return [i](TForm1& f) { QTest::mouseClick(f.ButtonyAOUT[i], Qt::LeftButton); };
}

class Poruchy : public Pripojene,
                public ::testing::WithParamInterface<std::tuple<Porucha, sim::Fault>>
{
};

// The failing pass shows the text and ends (a DOUT write queued by a box never goes out); the
// next pass disconnects and adds " - zařízení odpojeno".
TEST_P(Poruchy, FailedExchangeEndsInDisconnect)
{
    const auto& [p, porucha] = GetParam();
    VirtualniCas::krok = 1; // a reply that never comes times out
    p.spustit(*okno);
    Klik(okno->CheckBoxy[5]);
    simulator.armFault(porucha, p.vymena);

    ZaznamStavu zaznam(okno->StatusPanel0);
    Pruchody(1);
    EXPECT_EQ(Stav(), p.text);
    EXPECT_TRUE(zaznam.Videl(p.text)); // shown at once
    EXPECT_TRUE(PozadavekOdpojeni);
    EXPECT_FALSE(PozadavekStartAIN);
    const auto pozadavky = Pozadavky();
    ASSERT_EQ(pozadavky.size(), p.vymena + 1);
    EXPECT_EQ(pozadavky.back(), p.posledni);

    const std::uint8_t vzor = VzorDOUT;
    Pruchody(1);
    EXPECT_EQ(Stav(), std::string(p.text) + " - zařízení odpojeno");
    OcekavatOdpojeno();
    // The pattern outlives the connection, in the boxes too.
    EXPECT_EQ(VzorDOUT, vzor);
    EXPECT_EQ(Zaskrtnuto(), vzor);
    Pruchody(100);
    EXPECT_EQ(Pozadavky(), pozadavky);
    EXPECT_EQ(Stav(), std::string(p.text) + " - zařízení odpojeno");
}

const char* const CTENI = "Chyba čtení registru FPGA";
const char* const ZAPIS = "Chyba zápisu registru FPGA";

INSTANTIATE_TEST_SUITE_P(
    , Poruchy,
    ::testing::Combine(
        ::testing::Values(
            Porucha{"XdinRead", Klikem(&TForm1::Button140), 0, CTENI, "R15x1"},
            Porucha{"DinRead", Klikem(&TForm1::Button400), 0, CTENI, "R0x8"},
            Porucha{"DoutWrite", [](TForm1&) {}, 0, ZAPIS, "W0=20"},
            // The box checked after Test: the first step shifts its bit.
            Porucha{"WalkingBitWrite", Klikem(&TForm1::Button401), 0, ZAPIS, "W0=40"},
            Porucha{"Aout0Write", Preset(2), 0, ZAPIS, "W16=00 40"},
            Porucha{"Aout1Write",
                    [](TForm1& f)
                    {
                        Preset(2)(f);
                        Preset(11)(f);
                    },
                    1, ZAPIS, "W18=FF FF"},
            Porucha{"AinStop", Klikem(&TForm1::Button100), 0, ZAPIS, "W216=00"},
            Porucha{"AinConfiguration", Klikem(&TForm1::Button100), 1, ZAPIS,
                    "W176=01 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00"},
            Porucha{"AinDivider", Klikem(&TForm1::Button100), 2, ZAPIS, "W192=80 00 00"},
            Porucha{"AinStart", Klikem(&TForm1::Button100), 3, ZAPIS, "W216=05"},
            Porucha{"CaptureRequest", Klikem(&TForm1::Button100), 4, ZAPIS, "W222=00"},
            Porucha{"CaptureCount", Klikem(&TForm1::Button100), 5, CTENI, "R223x1"},
            Porucha{"FifoRead", Klikem(&TForm1::Button100), 6, "Chyba čtení FIFO FPGA", "F222x8"}),
        ::testing::Values(sim::Fault::NoReply, sim::Fault::ErrorMark, sim::Fault::WrongSequence)),
    [](const ::testing::TestParamInfo<std::tuple<Porucha, sim::Fault>>& i) {
        return std::string(std::get<0>(i.param).jmeno) + "_" + sim::faultName(std::get<1>(i.param));
    });

class Zachyceni : public Pripojene
{
protected:
    void Merit()
    {
        Klik(okno->Button100);
        Pruchody(1);
        ASSERT_EQ(Pozadavky().back(), "F222x8");
        ASSERT_TRUE(MereniAIN);
    }

    void OcekavatNeukonceno(std::size_t pred)
    {
        VirtualniCas::ted += THP_Thread::INTERVAL_MERENI_AIN_MS;
        Pruchody(1);
        EXPECT_EQ(Stav(), "Neukončeno zachycení SWFIFO dat");
        // Nothing is read from the FIFO after a wrong count.
        EXPECT_EQ(Pozadavky(pred), (std::vector<std::string>{"W222=00", "R223x1"}));
        Pruchody(1);
        EXPECT_EQ(Stav(), "Neukončeno zachycení SWFIFO dat - zařízení odpojeno");
        OcekavatOdpojeno();
    }
};

// The module reports 12 captured bytes while 16-bit samples of four channels make 8.
TEST_F(Zachyceni, WrongCaptureCountDisconnects)
{
    Merit();
    std::array<std::uint8_t, 16> data{};
    data.fill(0x81); // the module now samples 24 bits on AIN0 .. AIN3
    ASSERT_EQ(VORNLKX_WriteReg(176, data, 4), VORNLKX_OK);
    OcekavatNeukonceno(simulator.requests(0).size());
}

// A count reply without its data byte reads as 0 captured bytes.
TEST_F(Zachyceni, CountReplyWithoutDataIsAnUnfinishedCapture)
{
    Merit();
    VirtualniCas::krok = 1; // the short reply is taken once the wait for a full one is over
    simulator.armFault(sim::Fault::FewerData, 0);
    OcekavatNeukonceno(simulator.requests(0).size());
}

// A FIFO reply one sample byte short of the capture is a failed FIFO read: the byte it did not
// carry would be the previous read's, averaged in and shown as live.
TEST_F(Zachyceni, ShortFifoReplyIsAFailedFifoRead)
{
    Merit();
    const std::string pred = Bunka(okno->StringGrid100, 1, 4);
    for (int k = 0; k < 4; ++k)
        simulator.setAinVolts(0, k, 10.0);
    VirtualniCas::krok = 1; // the short reply is taken once the wait for a full one is over
    // The count read is the first reply with data after the capture request, the FIFO read the
    // second.
    simulator.armFault(sim::Fault::FewerData, 1);
    const std::size_t od = simulator.requests(0).size();
    VirtualniCas::ted += THP_Thread::INTERVAL_MERENI_AIN_MS;
    Pruchody(1);
    EXPECT_EQ(Stav(), "Chyba čtení FIFO FPGA");
    EXPECT_EQ(Pozadavky(od), (std::vector<std::string>{"W222=00", "R223x1", "F222x8"}));
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 4), pred) << "nothing of the short read is shown";
    Pruchody(1);
    EXPECT_EQ(Stav(), "Chyba čtení FIFO FPGA - zařízení odpojeno");
    OcekavatOdpojeno();
}

struct Interval
{
    const char* jmeno;
    QPushButton* TForm1::*tlacitko;
    const char* pozadavek;
    std::uint32_t prvni; // from the Start click to the first request
    std::uint32_t interval;
};

void PrintTo(const Interval& i, std::ostream* os)
{
    *os << i.jmeno;
}

class Intervaly : public Okno,
                  public ::testing::WithParamInterface<std::tuple<Interval, std::uint32_t>>
{
};

// Due at once on Start, then every interval, measured as unsigned differences of the 32-bit
// tick: right also when the counter wraps during the run.
TEST_P(Intervaly, PeriodicBranchRunsEveryInterval)
{
    const auto& [i, start] = GetParam();
    simulator.addModule(Modul());
    Otevrit(start);
    Pripojit();

    Klik(okno->*i.tlacitko);
    const auto casy = CasyPozadavku(4 * i.interval + i.prvni, i.pozadavek);
    ASSERT_EQ(casy.size(), 5u);
    EXPECT_EQ(casy[0] - start, i.prvni);
    for (std::size_t k = 1; k < casy.size(); ++k)
        EXPECT_EQ(casy[k] - casy[k - 1], i.interval) << k;
}

INSTANTIATE_TEST_SUITE_P(
    , Intervaly,
    ::testing::Combine(
        ::testing::Values(Interval{"Xdin", &TForm1::Button140, "R15x1", 1, 100},
                          Interval{"Din", &TForm1::Button400, "R0x8", 1, 100},
                          // The AIN start pauses 100 ms before its first capture.
                          Interval{"Ain", &TForm1::Button100, "W222=00", 101, 20},
                          // DOUT0 alone comes back every eight steps.
                          Interval{"WalkingBit", &TForm1::Button401, "W0=01", 1, 8 * 500}),
        // 128 ms before the wrap: it falls between two reads, AIN captures, or steps.
        ::testing::Values(START, 0xFFFFFF80u)),
    [](const ::testing::TestParamInfo<std::tuple<Interval, std::uint32_t>>& i)
    {
        const std::uint32_t s = std::get<1>(i.param);
        return std::string(std::get<0>(i.param).jmeno) + (s == START ? "" : "_AcrossWrap");
    });

// A walking-bit step every 500 ms across the wrap of the tick counter.
TEST_F(Okno, WalkingBitStepsAcrossTheWrap)
{
    simulator.addModule(Modul());
    Otevrit(0xFFFFFF00u);
    Pripojit();
    Klik(okno->Button401);
    std::vector<std::uint32_t> casy;
    for (const char* k : {"W0=01", "W0=02", "W0=04"})
    {
        const auto c = CasyPozadavku(500, k);
        ASSERT_EQ(c.size(), 1u) << k;
        casy.push_back(c[0]);
    }
    EXPECT_EQ(casy[0], 0xFFFFFF01u);
    EXPECT_EQ(casy[1], 0xFFFFFF01u + 500u);
    EXPECT_EQ(casy[2], 0xFFFFFF01u + 1000u);
}

// Hand-over as the GUI thread serves it when user input waits in its queue: the procedure runs,
// then the user's disconnect and a DOUT box.
void PredaniSOdpojenim(TGuiProcedura procedura, const char* text)
{
    procedura(text);
    if (Pripojeno)
    {
        Form1->Button2Click();
        Form1->CheckBoxy[0]->click();
    }
}

// A disconnect made while the worker waits in a hand-over: the rest of the pass stays off the
// closed link, even with a request raised after the disconnect.
TEST_F(Pripojene, DisconnectDuringHandOverKeepsThePassOffTheLink)
{
    Klik(okno->Button140);
    Predani = &PredaniSOdpojenim;
    Pruchody(1);
    Predani = &Predani_Prime;
    EXPECT_FALSE(Pripojeno);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"R15x1"});
    EXPECT_EQ(simulator.closedHandleCalls(), std::vector<std::string>{});
    EXPECT_EQ(Stav(), "Zapsáno");
}

} // namespace
} // namespace okno
