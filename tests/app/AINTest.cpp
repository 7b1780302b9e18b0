// Analog-input panel: the start sequence, codes and volts on screen, the running average, the
// locale's decimal separator, Stop and a new Start.
#include "OknoFixture.h"

namespace okno
{
namespace
{

// Input voltage whose 16-bit code on the ±10 V range is `kod`: 24-bit codes are offset by
// 2^23 (0 V) and 2^23 − 1 steps reach the full scale; 16-bit codes are their upper 16 bits.
double Volty16(unsigned kod)
{
    return (static_cast<double>(kod) * 256.0 - 8388608.0) / 8388607.0 * 10.0;
}

class AIN : public Pripojene
{
protected:
    void Vstupy(std::array<double, 4> volty)
    {
        for (int k = 0; k < 4; ++k)
            simulator.setAinVolts(0, k, volty[static_cast<std::size_t>(k)]);
    }

    // Range item and resolution item chosen, Start pressed, and the pass that starts and takes
    // the first sample.
    void Start(int rozsah, int rozliseni)
    {
        okno->ComboBox100->setCurrentIndex(rozsah);
        okno->ComboBox101->setCurrentIndex(rozliseni);
        Klik(okno->Button100);
        Pruchody(1);
    }

    std::vector<std::string> Radek(int r) const
    {
        std::vector<std::string> v;
        for (int c = 1; c <= 4; ++c)
            v.push_back(Bunka(okno->StringGrid100, r, c));
        return v;
    }
};

TEST_F(AIN, StartConfiguresStartsAndSamplesInOnePass)
{
    Start(2, 1); // ± 2.5 V, 24 bits
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{
                               "W216=00", "W176=83 83 83 83 00 00 00 00 00 00 00 00 00 00 00 00",
                               "W192=80 00 00", "W216=05", "W222=00", "R223x1", "F222x12"}));
    // The module gets 100 ms between its start and the first capture.
    EXPECT_EQ(VirtualniCas::ted, START + 1 + 100);
    EXPECT_FALSE(PozadavekStartAIN);
    EXPECT_TRUE(MereniAIN);
    EXPECT_EQ(S(okno->Button100->text()), "Stop");
    EXPECT_EQ(Povolene(), std::vector<std::string>{"Button100"});
    EXPECT_TRUE(okno->ComboBox100->isEnabled());
    EXPECT_EQ(Radek(1), (std::vector<std::string>{"800000", "800000", "800000", "800000"}));
}

struct Cteni
{
    const char* jmeno;
    int rozsah;
    int rozliseni;
    double volty;
    const char* hex;
    const char* napeti;
};

void PrintTo(const Cteni& p, std::ostream* os)
{
    *os << p.jmeno;
}

class AINHodnoty : public AIN, public ::testing::WithParamInterface<Cteni>
{
};

TEST_P(AINHodnoty, CodeAndVoltsOfEveryChannel)
{
    const Cteni& c = GetParam();
    Vstupy({c.volty, c.volty, c.volty, c.volty});
    Start(c.rozsah, c.rozliseni);
    EXPECT_EQ(Radek(1), std::vector<std::string>(4, c.hex));
    EXPECT_EQ(Radek(2), std::vector<std::string>(4, c.napeti));
}

INSTANTIATE_TEST_SUITE_P(, AINHodnoty,
                         ::testing::Values(Cteni{"Zero16", 0, 0, 0.0, "8000", "0.0000"},
                                           Cteni{"Plus16", 0, 0, 10.0, "FFFF", "9.9997"},
                                           Cteni{"Minus16", 0, 0, -10.0, "0000", "-10.0000"},
                                           Cteni{"Plus24", 0, 1, 10.0, "FFFFFF", "10.000000"},
                                           Cteni{"Below24", 0, 1, -11.0, "000000", "-10.000001"},
                                           Cteni{"Zero24", 0, 1, 0.0, "800000", "0.000000"},
                                           Cteni{"Half5V24", 1, 1, 2.5, "C00000", "2.500000"},
                                           Cteni{"Quarter2V5_16", 2, 0, -1.25, "4000", "-1.2500"},
                                           Cteni{"Half1V25_24", 3, 1, 0.625, "C00000", "0.625000"},
                                           Cteni{"Full625mV16", 4, 0, 0.625, "FFFF", "0.6250"},
                                           Cteni{"Minus312mV16", 5, 0, -0.3125, "0000", "-0.3125"},
                                           Cteni{"Half156mV24", 6, 1, 0.078125, "C00000",
                                                 "0.078125"}),
                         [](const ::testing::TestParamInfo<Cteni>& i) { return i.param.jmeno; });

TEST_F(AIN, ChannelsGoToTheirOwnColumns)
{
    Vstupy({10.0, -10.0, 0.0, -1.25});
    Start(0, 0);
    EXPECT_EQ(Radek(1), (std::vector<std::string>{"FFFF", "0000", "8000", "7000"}));
    EXPECT_EQ(Radek(2), (std::vector<std::string>{"9.9997", "-10.0000", "0.0000", "-1.2500"}));
}

TEST_F(AIN, ShowsTheMeanOfTheLastFortySamples)
{
    simulator.setAinVolts(0, 0, Volty16(0x1000));
    Start(0, 0);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "1000");

    simulator.setAinVolts(0, 0, Volty16(0x2000));
    Bezet(20);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "1800");

    // (0x1000 + 0x2000 + 0x3001) / 3, the remainder dropped; the volts follow the mean.
    simulator.setAinVolts(0, 0, Volty16(0x3001));
    Bezet(20);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "2000");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 1), "-7.5000");

    // A new Start begins afresh: 0x7FD8 once, then 0x8000; the 41st sample pushes the first out.
    Klik(okno->Button100);
    simulator.setAinVolts(0, 0, Volty16(0x7FD8));
    Klik(okno->Button100);
    Pruchody(1);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "7FD8");
    simulator.setAinVolts(0, 0, Volty16(0x8000));
    Bezet(39 * 20);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "7FFF");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 1), "-0.0003");
    Bezet(20);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "8000");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 1), "0.0000");
}

TEST_F(AIN, VoltsUseTheLocalesDecimalSeparator)
{
    const Mistni cesky(QLocale(QLocale::Czech, QLocale::Czechia));
    Vstupy({10.0, 0.0, 10.0, 0.0});
    Start(0, 0);
    EXPECT_EQ(Radek(2)[0], "9,9997");
    EXPECT_EQ(Radek(2)[1], "0,0000");
    EXPECT_EQ(Radek(1)[0], "FFFF");
}

TEST_F(AIN, StopKeepsTheReadingsAndANewStartReconfigures)
{
    Vstupy({10.0, 10.0, 10.0, 10.0});
    Start(0, 0);
    Bezet(40);
    ASSERT_EQ(Radek(1), std::vector<std::string>(4, "FFFF"));

    Klik(okno->Button100);
    EXPECT_EQ(Stav(), "OK");
    EXPECT_EQ(S(okno->Button100->text()), "Start");
    EXPECT_FALSE(MereniAIN);
    EXPECT_FALSE(PozadavekStartAIN);
    EXPECT_EQ(Povolene(), VsechnyTestove());
    const std::size_t pred = simulator.requests(0).size();
    Vstupy({2.5, 2.5, 2.5, 2.5});
    Bezet(200);
    EXPECT_EQ(simulator.requests(0).size(), pred); // Stop sends nothing
    EXPECT_EQ(Radek(1), std::vector<std::string>(4, "FFFF"));
    EXPECT_EQ(Radek(2), std::vector<std::string>(4, "9.9997"));

    // Another range and resolution: stopped, reconfigured, restarted, one fresh sample.
    Start(1, 1);
    const auto nove = Pozadavky(pred);
    ASSERT_FALSE(nove.empty());
    EXPECT_EQ(nove.front(), "W216=00");
    EXPECT_EQ(simulator.registers(0)[176], 0x82);
    EXPECT_EQ(simulator.registers(0)[216], 5);
    EXPECT_EQ(Radek(1), std::vector<std::string>(4, "C00000"));
    EXPECT_EQ(Radek(2), std::vector<std::string>(4, "2.500000"));
}

// Stop pressed while the capture request is on its way: that exchange ends, nothing more of
// the pass follows and the grid keeps the last completed pass.
TEST_F(Okno, StopDuringAnExchangeEndsThePass)
{
    bool zastavit = false;
    double volty = 10.0;
    sim::ModuleSpec m = Modul();
    m.ainSource = [this, &zastavit, &volty](int kanal, double) -> double
    {
        if (zastavit && kanal == 0)
        {
            zastavit = false;
            volty = 0.0; // what this capture holds is never to be shown
            okno->Button100Click();
        }
        return volty;
    };
    simulator.addModule(m);
    Otevrit();
    Pripojit();
    Klik(okno->Button100);
    Pruchody(1);
    ASSERT_EQ(Bunka(okno->StringGrid100, 1, 1), "FFFF");

    zastavit = true;
    const std::size_t pred = simulator.requests(0).size();
    Bezet(20);
    EXPECT_FALSE(zastavit);
    EXPECT_EQ(Pozadavky(pred), std::vector<std::string>{"W222=00"});
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 1), "FFFF");
    EXPECT_EQ(S(okno->Button100->text()), "Start");
    Bezet(100);
    EXPECT_EQ(Pozadavky(pred), std::vector<std::string>{"W222=00"});
}

} // namespace
} // namespace okno
