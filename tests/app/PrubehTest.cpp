// The live AIN trend: what it keeps (each pass's own samples, the last 10 s), its statistics,
// its CSV, and its repaints (from a timer, only in view, only when something changed).
#include "OknoFixture.h"
#include "app/GrafAIN.h"
#include "app/PrubehAIN.h"
#include "support/TempFolder.h"

#include <QGroupBox>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <sstream>

namespace okno
{
namespace
{

std::array<double, PRUBEH_KANALU> Vsechny(double v)
{
    return {v, v, v, v};
}

TEST(PrubehAIN, KeepsTheLastTenSecondsAcrossTheTickWrap)
{
    // Start just before the 32-bit tick counter wraps: the ages are unsigned differences.
    for (const std::uint32_t zacatek : {1000u, 0xFFFFF000u})
    {
        TPrubehAIN p;
        p.Vymazat(10.0, 16);
        for (std::uint32_t i = 0; i <= 1000; ++i) // 20 s of passes every 20 ms
            p.Pridat(zacatek + i * 20, Vsechny(i));
        // The newest sample and every one at most 10 s older than it.
        ASSERT_EQ(p.Pocet(), 501u) << zacatek;
        EXPECT_EQ(p.Vzorek(0).Cas, zacatek + 500 * 20);
        EXPECT_EQ(p.Vzorek(0).Napeti[0], 500.0);
        EXPECT_EQ(p.Vzorek(500).Napeti[3], 1000.0);
    }
}

TEST(PrubehAIN, PassesCloserThanPlannedFillNoMoreThanItsCapacity)
{
    TPrubehAIN p;
    p.Vymazat(10.0, 16);
    for (std::uint32_t i = 0; i < 3 * PRUBEH_KAPACITA; ++i)
        p.Pridat(i, Vsechny(i)); // one a millisecond
    ASSERT_EQ(p.Pocet(), PRUBEH_KAPACITA);
    EXPECT_EQ(p.Vzorek(PRUBEH_KAPACITA - 1).Napeti[0], 3.0 * PRUBEH_KAPACITA - 1);
    EXPECT_EQ(p.Vzorek(0).Napeti[0], 2.0 * PRUBEH_KAPACITA);
}

TEST(PrubehAIN, StatisticsPerChannelOverTheWindow)
{
    TPrubehAIN p;
    p.Vymazat(5.0, 16);
    // AIN0 constant, AIN1 a two-level square, AIN2 a known set, AIN3 a ramp whose old part
    // leaves the window.
    const double znama[] = {2, 4, 4, 4, 5, 5, 7, 9};
    for (std::uint32_t i = 0; i < 8; ++i)
        p.Pridat(20000 + i * 1000, {1.5, i % 2 == 0 ? 0.25 : -0.25, znama[i], i * 1.0});
    // 10 s after the fifth: the first four fall out, the fifth is exactly 10 s old and stays.
    const std::uint32_t pozde = 20000 + 4 * 1000 + PRUBEH_OKNO_MS;
    p.Pridat(pozde, {1.5, 0.25, 5.0, 11.0});
    ASSERT_EQ(p.Pocet(), 5u);

    const TStatistikaPrubehu konst = p.Statistika(0);
    EXPECT_EQ(konst.Pocet, 5u);
    EXPECT_DOUBLE_EQ(konst.Hodnoty.mean, 1.5);
    EXPECT_DOUBLE_EQ(konst.Hodnoty.sigma, 0.0);
    EXPECT_DOUBLE_EQ(konst.SpickaSpicka, 0.0);
    EXPECT_DOUBLE_EQ(konst.BituBezSumu, 16.0);

    // Kept: 0.25, -0.25, 0.25, -0.25 and the late 0.25.
    const TStatistikaPrubehu ctverec = p.Statistika(1);
    EXPECT_DOUBLE_EQ(ctverec.Hodnoty.min, -0.25);
    EXPECT_DOUBLE_EQ(ctverec.Hodnoty.max, 0.25);
    EXPECT_DOUBLE_EQ(ctverec.SpickaSpicka, 0.5);
    // The 10 V span over 0.5 V p-p: log2(20).
    EXPECT_NEAR(ctverec.BituBezSumu, std::log2(20.0), 1e-12);

    const TStatistikaPrubehu rampa = p.Statistika(3);
    EXPECT_DOUBLE_EQ(rampa.Hodnoty.min, 4.0);
    EXPECT_DOUBLE_EQ(rampa.Hodnoty.max, 11.0);

    EXPECT_EQ(p.Statistika(4).Pocet, 0u);
    p.Vymazat(10.0, 24);
    EXPECT_EQ(p.Statistika(0).Pocet, 0u);
}

TEST(PrubehAIN, CsvHasTheTimeSinceTheFirstSampleAndFourVolts)
{
    TPrubehAIN p;
    p.Vymazat(10.0, 24);
    p.Pridat(5000, {0.0, -1.25, 9.999999, -0.000001});
    p.Pridat(5020, {0.5, 0.0, 0.0, 0.0});
    EXPECT_EQ(p.Csv(), "cas_s,AIN0_V,AIN1_V,AIN2_V,AIN3_V\r\n"
                       "0.000,0.000000000,-1.250000000,9.999999000,-0.000001000\r\n"
                       "0.020,0.500000000,0.000000000,0.000000000,0.000000000\r\n");
    p.Vymazat(10.0, 24);
    EXPECT_EQ(p.Csv(), "cas_s,AIN0_V,AIN1_V,AIN2_V,AIN3_V\r\n");
}

class Prubeh : public Pripojene
{
protected:
    void Start()
    {
        Klik(okno->Button100);
        Pruchody(1); // start, and the first sample set
    }

    // Passes until the trend has one sample more.
    void DalsiVzorek()
    {
        const std::size_t bylo = okno->PrubehAIN.Pocet();
        for (int i = 0; i < 100 && okno->PrubehAIN.Pocet() == bylo; ++i)
            ASSERT_TRUE(w.Pruchod());
        ASSERT_EQ(okno->PrubehAIN.Pocet(), bylo + 1);
    }
};

TEST_F(Prubeh, TakesEachPassesOwnSamplesNotTheAverage)
{
    okno->ComboBox100->setCurrentIndex(1); // ± 5 V
    simulator.setAinVolts(0, 1, 1.0);
    simulator.setAinVolts(0, 0, 2.0);
    Start();
    for (int i = 0; i < 9; ++i)
    {
        // AIN0 jumps between +2 V and -2 V from one pass to the next.
        simulator.setAinVolts(0, 0, i % 2 == 0 ? -2.0 : 2.0);
        DalsiVzorek();
    }
    const TStatistikaPrubehu ain0 = okno->PrubehAIN.Statistika(0);
    EXPECT_EQ(ain0.Pocet, 10u);
    // One 16-bit step on ± 5 V is 153 µV.
    EXPECT_NEAR(ain0.Hodnoty.max, 2.0, 2e-4);
    EXPECT_NEAR(ain0.Hodnoty.min, -2.0, 2e-4);
    EXPECT_NEAR(ain0.SpickaSpicka, 4.0, 4e-4);
    EXPECT_NEAR(ain0.BituBezSumu, std::log2(10.0 / 4.0), 1e-3);
    // The grid's 40-sample average of the same passes sits near 0 V.
    EXPECT_NEAR(okno->StringGrid100->item(2, 1)->text().toDouble(), 0.0, 0.5);
    const TStatistikaPrubehu ain1 = okno->PrubehAIN.Statistika(1);
    EXPECT_NEAR(ain1.Hodnoty.mean, 1.0, 2e-4);
    EXPECT_DOUBLE_EQ(ain1.SpickaSpicka, 0.0);
    EXPECT_EQ(okno->PrubehAIN.PlnyRozsah(), 5.0);
    // The samples carry the ticks of their passes, 20 ms apart.
    EXPECT_EQ(okno->PrubehAIN.Vzorek(9).Cas - okno->PrubehAIN.Vzorek(0).Cas, 9u * 20u);
}

TEST_F(Prubeh, StartsAfreshAtStartAndStaysAfterStop)
{
    Start();
    DalsiVzorek();
    DalsiVzorek();
    ASSERT_EQ(okno->PrubehAIN.Pocet(), 3u);

    Klik(okno->Button100); // Stop
    Bezet(200);
    EXPECT_EQ(okno->PrubehAIN.Pocet(), 3u);
    const std::string zmrazeno = okno->PrubehAIN.Csv();

    okno->ComboBox101->setCurrentIndex(1);
    Start();
    EXPECT_EQ(okno->PrubehAIN.Pocet(), 1u);
    EXPECT_EQ(okno->PrubehAIN.Bitu(), 24);
    EXPECT_NE(okno->PrubehAIN.Csv(), zmrazeno);
}

// The timer runs only while the trend is in view and samples come: connected and idle, or once
// the samples have stopped and the figures hold them all, nothing wakes the window.
TEST_F(Prubeh, RepaintsFromItsTimerOnlyInViewAndOnlyWhenChanged)
{
    okno->PageControl1->setCurrentWidget(okno->TabSheet2);
    ASSERT_TRUE(okno->trendGroup->isVisible());
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
    EXPECT_LE(okno->TimerPrubehu->interval(), 1000 / 20);
    // From here the test gives the ticks itself: a real tick landing in processEvents() on a
    // loaded machine would paint or count out of turn. Whether the timer runs is still seen.
    okno->TimerPrubehu->setInterval(24 * 3600 * 1000);
    Start();
    EXPECT_TRUE(okno->TimerPrubehu->isActive());

    auto prekresleno = [this]
    {
        QApplication::processEvents();
        return okno->trendChart->Prekresleno();
    };
    okno->PrubehTik();
    const int poTiku = prekresleno();
    // The hand-over only appends: no paint until the timer's tick.
    DalsiVzorek();
    EXPECT_EQ(prekresleno(), poTiku);
    okno->PrubehTik();
    EXPECT_EQ(prekresleno(), poTiku + 1);
    EXPECT_TRUE(okno->TimerPrubehu->isActive());
    // Nothing new: nothing painted, the figures catch up with the samples, and the timer stops.
    okno->PrubehTik();
    EXPECT_EQ(prekresleno(), poTiku + 1);
    EXPECT_EQ(okno->trendStatsGrid->item(1, 1)->text(),
              QLocale().toString(okno->PrubehAIN.Statistika(0).Hodnoty.mean, 'f', 6));
    EXPECT_FALSE(okno->TimerPrubehu->isActive());

    // While samples keep coming, the timer runs and the figures are rewritten every fifth tick
    // only.
    int prepsano = 0;
    for (int i = 0; i < 10; ++i)
    {
        okno->trendStatsGrid->item(6, 1)->setText(QString());
        DalsiVzorek();
        EXPECT_TRUE(okno->TimerPrubehu->isActive());
        okno->PrubehTik();
        prepsano += okno->trendStatsGrid->item(6, 1)->text().isEmpty() ? 0 : 1;
        EXPECT_EQ(prekresleno(), poTiku + 2 + i);
    }
    EXPECT_EQ(prepsano, 2);
    EXPECT_EQ(prekresleno(), poTiku + 11);
    EXPECT_TRUE(okno->TimerPrubehu->isActive());

    // Another tab in view: the timer stops, a sample does not start it, and a tick paints
    // nothing.
    okno->PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
    DalsiVzorek();
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
    okno->PrubehTik();
    EXPECT_EQ(prekresleno(), poTiku + 11);
    // In view again: painted at once; the next sample starts the timer.
    okno->PageControl1->setCurrentWidget(okno->TabSheet2);
    EXPECT_EQ(prekresleno(), poTiku + 12);
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
    DalsiVzorek();
    EXPECT_TRUE(okno->TimerPrubehu->isActive());

    // Stop: the last samples are painted and counted, then the timer stops for good.
    Klik(okno->Button100);
    okno->PrubehTik();
    EXPECT_EQ(prekresleno(), poTiku + 13);
    okno->PrubehTik();
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
    Pruchody(3);
    EXPECT_FALSE(okno->TimerPrubehu->isActive());
}

TEST_F(Prubeh, SavesItsSamplesWhereTheUserChooses)
{
    testfs::TempFolder slozka;
    const std::filesystem::path soubor = slozka.path() / "prubeh.csv";
    int dotazu = 0;
    okno->DialogUlozit = [&](const QString&, const QString&, const QString&)
    {
        ++dotazu;
        return QString::fromStdString(soubor.string());
    };
    Start();
    DalsiVzorek();
    Klik(okno->saveTrendButton);
    EXPECT_EQ(dotazu, 1);
    std::ifstream f(soubor, std::ios::binary);
    std::stringstream obsah;
    obsah << f.rdbuf();
    EXPECT_EQ(obsah.str(), okno->PrubehAIN.Csv());
    EXPECT_EQ(Stav(), "Průběh uložen: " + soubor.string());

    // Cancelled dialog: nothing written, nothing said.
    okno->DialogUlozit = [](const QString&, const QString&, const QString&) { return QString(); };
    okno->Status(QStringLiteral("OK"));
    Klik(okno->saveTrendButton);
    EXPECT_EQ(Stav(), "OK");

    // A folder that is not there: the status says so.
    okno->DialogUlozit = [&](const QString&, const QString&, const QString&)
    { return QString::fromStdString((slozka.path() / "chybi" / "x.csv").string()); };
    Klik(okno->saveTrendButton);
    EXPECT_EQ(Stav().rfind("Průběh nelze uložit: ", 0), 0u) << Stav();
}

} // namespace
} // namespace okno
