// The window with its real worker thread and the blocking hand-over: connect, disconnect,
// search and shutdown while the worker talks to the module, and the DOUT boxes against the
// walking bit. Waits are bounded loops on a condition, pumping the event loop.
#include "OknoFixture.h"

#include <QElapsedTimer>

#include <random>
#include <thread>

namespace okno
{
namespace
{

class Soubeh : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    TForm1* okno = nullptr;

    void SetUp() override
    {
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovySpanek();
        Predani = &Predani_Blokujici;
        RQ9_Reset();
        VORNLKX_Reset();
        VORN7240_Data = TVORN7240_Data{};
        simulator.addModule(Modul());
        // Every exchange takes a little while, so that the threads meet inside one.
        simulator.setLatencyMs(1);
        sim::install(simulator);
        okno = new TForm1;
        okno->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(okno));
        okno->FormCreate();
        ASSERT_EQ(S(okno->StatusText()), "OK");
    }

    void TearDown() override
    {
        delete okno;
        okno = nullptr;
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(simulator.overlaps(), std::vector<std::string>{});
        EXPECT_EQ(simulator.closedHandleCalls(), std::vector<std::string>{});
        EXPECT_EQ(simulator.openHandles(), 0);
        sim::uninstall();
        Predani = &Predani_Blokujici;
        Cas_ObnovitSystemovy();
    }

    // Serves the event loop until `podminka` holds, for at most `ms` of real time.
    static bool Cekat(const std::function<bool()>& podminka, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!podminka())
        {
            if (t.elapsed() > ms)
                return podminka();
            QTest::qWait(2);
        }
        return true;
    }

    std::size_t Pocet(const std::string& pozadavek) const
    {
        std::size_t n = 0;
        for (const sim::Request& r : simulator.requests(0))
            n += Text(r) == pozadavek ? 1 : 0;
        return n;
    }

    std::vector<std::string> Pozadavky() const
    {
        std::vector<std::string> t;
        for (const sim::Request& r : simulator.requests(0))
            t.push_back(Text(r));
        return t;
    }

    // Waits, serving events, until `n` more AIN captures have been requested.
    bool DalsiZachyceni(std::size_t n)
    {
        const std::size_t pred = Pocet("W222=00");
        return Cekat([&] { return Pocet("W222=00") >= pred + n; });
    }

    void Pripojit()
    {
        QTest::mouseClick(okno->Button2, Qt::LeftButton);
        ASSERT_TRUE(Pripojeno);
    }

    void Merit()
    {
        Pripojit();
        QTest::mouseClick(okno->Button100, Qt::LeftButton);
        ASSERT_TRUE(DalsiZachyceni(3));
        ASSERT_TRUE(Cekat([this] { return !okno->StringGrid100->item(1, 1)->text().isEmpty(); }));
    }
};

// Closing while connected and measuring: the worker ends before the link closes, also when
// it is waiting for the GUI thread in a hand-over at that moment.
TEST_F(Soubeh, CloseWhileMeasuringStopsTheWorkerFirst)
{
    Merit();
    EXPECT_TRUE(DalsiZachyceni(2));
    delete okno;
    okno = nullptr;
    EXPECT_EQ(simulator.openHandles(), 0);
}

// The blocking hand-over, counting the procedures the worker is waiting on.
std::atomic<int> Cekajici{0};
std::atomic<int> Hotovych{0};
void PredaniSledovane(TGuiProcedura procedura, const char* text)
{
    ++Cekajici;
    Predani_Blokujici(procedura, text);
    --Cekajici;
    ++Hotovych;
}

TEST_F(Soubeh, CloseWhileTheWorkerWaitsInAHandOver)
{
    Merit();
    Predani = &PredaniSledovane;
    const int hotovych = Hotovych;
    ASSERT_TRUE(Cekat([&] { return Hotovych > hotovych; }));
    // No events served from here: the worker's next display waits for this thread.
    QElapsedTimer t;
    t.start();
    while (Cekajici == 0 && t.elapsed() < 20000)
        std::this_thread::yield();
    ASSERT_EQ(Cekajici, 1);
    delete okno;
    okno = nullptr;
    EXPECT_EQ(Cekajici, 0);
    EXPECT_EQ(simulator.openHandles(), 0);
    Predani = &Predani_Blokujici;
}

// A box changed while disconnected leaves a write pending; it goes out only after the
// connect's own exchanges, never among them.
TEST_F(Soubeh, PendingDoutWriteWaitsForTheConnect)
{
    for (int i = 0; i < 5; ++i)
    {
        okno->CheckBoxy[static_cast<std::size_t>(i)]->click();
        ASSERT_TRUE(PozadavekDOUT);
        simulator.clearRecords();
        Pripojit();
        ASSERT_TRUE(Cekat([this] { return Pocet("W0=00") == 1; }));
        EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"EB", "E0", "E1", "R0x8", "W0=00"}));
        EXPECT_EQ(S(okno->StatusText()), "OK");
        QTest::mouseClick(okno->Button2, Qt::LeftButton);
        ASSERT_FALSE(Pripojeno);
    }
}

TEST_F(Soubeh, SearchWhileMeasuring)
{
    Merit();
    for (int i = 0; i < 5; ++i)
    {
        QTest::mouseClick(okno->Button4, Qt::LeftButton);
        EXPECT_EQ(S(okno->StatusText()), "OK");
        ASSERT_TRUE(DalsiZachyceni(2));
    }
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
    EXPECT_TRUE(okno->Button2->isEnabled());
}

// The user's disconnect lands at any point of the worker's passes; the link is never closed
// under an exchange, and no call reaches a closed handle.
TEST_F(Soubeh, DisconnectWhileMeasuring)
{
    for (int i = 0; i < 10; ++i)
    {
        Merit();
        QTest::mouseClick(okno->Button2, Qt::LeftButton);
        EXPECT_FALSE(Pripojeno);
        EXPECT_EQ(S(okno->StatusText()), "");
        EXPECT_EQ(simulator.closedHandleCalls(), std::vector<std::string>{}) << i;
        EXPECT_EQ(simulator.overlaps(), std::vector<std::string>{}) << i;
    }
}

// What the GUI thread saw during the walking-bit test: user clicks (box, new state) and the
// displays of the worker's steps with the pattern they showed.
struct Udalost
{
    bool zobrazeni;
    int box;
    bool stav;
    std::uint8_t vzor;
    std::uint32_t cas; // of a display: the virtual tick
};
std::vector<Udalost> Udalosti;
bool VeZobrazeni = false;

void ZobrazSledovane(const char* text)
{
    Udalosti.push_back({true, 0, false, VzorDOUT, VirtualniCas::ted});
    VeZobrazeni = true;
    ZobrazTestDOUT(text);
    VeZobrazeni = false;
}

void PredaniKroku(TGuiProcedura procedura, const char* text)
{
    Predani_Blokujici(procedura == &ZobrazTestDOUT ? &ZobrazSledovane : procedura, text);
}

std::uint8_t Posun(std::uint8_t v)
{
    const auto p = static_cast<std::uint8_t>(v << 1);
    return p == 0 ? 1 : p;
}

// Boxes clicked while the walking bit moves. Between two displays the worker made one step,
// somewhere among the user's clicks: the pattern shown must be the result of some such order,
// with every click in it. Once the steps stop coming, boxes, pattern and outputs agree.
TEST_F(Soubeh, BoxesDuringTheWalkingBitAreNeverLost)
{
    // Replies at once: the clock is stopped later on, and a reply must not wait for it.
    simulator.setLatencyMs(0);
    Pripojit();
    Udalosti.clear();
    for (int n = 0; n < 8; ++n)
        QObject::connect(okno->CheckBoxy[static_cast<std::size_t>(n)], &QCheckBox::toggled,
                         [n](bool stav)
                         {
                             if (!VeZobrazeni)
                                 Udalosti.push_back({false, n, stav, 0, 0});
                         });
    Predani = &PredaniKroku;
    QTest::mouseClick(okno->Button401, Qt::LeftButton);
    // A fast virtual clock: a step every few passes of the real thread.
    VirtualniCas::Nastavit(START, 50);
    std::mt19937 nahoda(7240);
    for (int i = 0; i < 300; ++i)
    {
        QTest::mouseClick(okno->CheckBoxy[nahoda() % 8], Qt::LeftButton);
        QTest::qWait(1);
    }
    // The clock stops, then moves on once by a whole step: exactly one more step falls due,
    // stamped with that tick, and it is the last one.
    VirtualniCas::krok = 0;
    const std::uint32_t posledni = VirtualniCas::ted += 500;
    ASSERT_TRUE(Cekat(
        [posledni]
        {
            return std::any_of(Udalosti.begin(), Udalosti.end(),
                               [posledni](const Udalost& u)
                               { return u.zobrazeni && u.cas == posledni; });
        }));

    std::uint8_t vzor = 0; // the test starts from pattern 0
    std::vector<std::pair<int, bool>> kliky;
    int kroku = 0;
    for (const Udalost& u : Udalosti)
    {
        if (!u.zobrazeni)
        {
            kliky.emplace_back(u.box, u.stav);
            continue;
        }
        bool nalezeno = false;
        for (std::size_t kde = 0; kde <= kliky.size() && !nalezeno; ++kde)
        {
            std::uint8_t v = vzor;
            for (std::size_t k = 0; k <= kliky.size(); ++k)
            {
                if (k == kde)
                    v = Posun(v);
                if (k < kliky.size())
                {
                    const auto bit = static_cast<std::uint8_t>(1u << kliky[k].first);
                    v = kliky[k].second ? v | bit : v & static_cast<std::uint8_t>(~bit);
                }
            }
            nalezeno = v == u.vzor;
        }
        EXPECT_TRUE(nalezeno) << "step " << kroku << ": from " << int{vzor} << " with "
                              << kliky.size() << " clicks to " << int{u.vzor};
        vzor = u.vzor;
        kliky.clear();
        ++kroku;
    }
    EXPECT_GE(kroku, 20);

    auto shoda = [this]
    {
        unsigned boxy = 0;
        for (int n = 0; n < 8; ++n)
            boxy |= okno->CheckBoxy[static_cast<std::size_t>(n)]->isChecked() ? 1u << n : 0u;
        return !PozadavekDOUT && VzorDOUT == boxy && simulator.doutLatch(0) == boxy;
    };
    EXPECT_TRUE(Cekat(shoda));
    const std::uint8_t konec = VzorDOUT;
    QTest::mouseClick(okno->CheckBoxy[2], Qt::LeftButton);
    EXPECT_TRUE(Cekat([&] { return simulator.doutLatch(0) == (konec ^ 0x04); }));
    EXPECT_TRUE(Cekat(shoda));
    QTest::mouseClick(okno->Button401, Qt::LeftButton);
    EXPECT_FALSE(TestDOUT);
}

} // namespace
} // namespace okno
