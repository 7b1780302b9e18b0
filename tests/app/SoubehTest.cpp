// The window with its real worker thread and the blocking hand-over: connect, disconnect,
// search and shutdown while the worker talks to the module, and the DOUT boxes and Stop against
// the walking bit. Waits are loops on a condition, pumping the event loop; their deadline only
// turns a hang into a failure. Nothing here asserts how long something took or how often a
// thread ran.
#include "OknoFixture.h"

#include "app/AutomatickyTest.h"
#include "support/TempFolder.h"

#include <QElapsedTimer>
#include <QLabel>

#include <random>
#include <thread>

namespace okno
{
namespace
{

// Sleeps are real; those of the worker are counted. Each pass begins with one, so the test can
// tell when the worker has gone through whole passes after some point.
std::thread::id VlaknoGui;
std::atomic<unsigned> SpankuWorkeru{0};
void SpanekPocitany(std::uint32_t ms)
{
    if (std::this_thread::get_id() != VlaknoGui)
        ++SpankuWorkeru;
    Cas_SystemSpanek(ms);
}

class Soubeh : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    TForm1* okno = nullptr;

    void SetUp() override
    {
        Cas_ObnovitSystemovy();
        VlaknoGui = std::this_thread::get_id();
        Cas_ZdrojSpanku = &SpanekPocitany;
        VychoziStavAplikace();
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
        GuiProcedury_Reset();
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovySpanek();
    }

    // Waits, serving events, until the worker has begun `n` more passes.
    static bool DalsiPruchody(unsigned n)
    {
        const unsigned od = SpankuWorkeru;
        return Cekat([od, n] { return SpankuWorkeru - od >= n; });
    }

    // Pattern, check boxes and outputs tell the same, and no write is pending.
    bool Shoda() const
    {
        unsigned boxy = 0;
        for (int n = 0; n < 8; ++n)
            boxy |= okno->CheckBoxy[static_cast<std::size_t>(n)]->isChecked() ? 1u << n : 0u;
        return !PozadavekDOUT && VzorDOUT == boxy && simulator.doutLatch(0) == boxy;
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

// The automatic test under way, stopped by a disconnect or by closing the window: the run stops
// before its next exchange, the module's safe state is the last thing written, and only then is
// the link closed.
class SoubehTestu : public Soubeh, public ::testing::WithParamInterface<bool>
{
protected:
    testfs::TempFolder slozka;

    void Spustit()
    {
        okno->CestaHistorie = slozka.path() / "historie.db";
        Pripojit();
        QTest::mouseClick(okno->runTestButton, Qt::LeftButton);
        ASSERT_TRUE(PozadavekTestu);
        // Inside the run: its first measurement has started.
        ASSERT_TRUE(Cekat([this] { return Pocet("W216=05") >= 1; }));
    }

    std::vector<std::string> Posledni(std::size_t n) const
    {
        const auto p = Pozadavky();
        return {p.end() - static_cast<std::ptrdiff_t>(std::min(n, p.size())), p.end()};
    }
};

TEST_P(SoubehTestu, StoppedByDisconnectOrCloseLeavesTheModuleSafe)
{
    const bool zavrit = GetParam();
    Spustit();
    if (zavrit)
    {
        delete okno;
        okno = nullptr;
    }
    else
    {
        QTest::mouseClick(okno->Button2, Qt::LeftButton);
        EXPECT_FALSE(Pripojeno);
    }
    EXPECT_EQ(simulator.openHandles(), 0);
    EXPECT_EQ(Posledni(3), (std::vector<std::string>{"W216=00", "W16=00 80 00 80", "W0=00"}));
    const auto r = simulator.registers(0);
    EXPECT_EQ(r[216], 0);
    if (zavrit)
        return;
    // The stopped run is shown and kept; the tab waits for the next connect.
    ASSERT_TRUE(Cekat([this] { return !okno->verdictLabel->text().isEmpty(); }));
    EXPECT_EQ(S(okno->verdictLabel->text()), "CHYBA");
    EXPECT_EQ(S(okno->stepLabel->text()), "Zkouška přerušena obsluhou");
    EXPECT_EQ(S(okno->runTestButton->text()), "Start");
    EXPECT_FALSE(okno->runTestButton->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(slozka.path() / "historie.db"));
}

INSTANTIATE_TEST_SUITE_P(OdpojitAZavrit, SoubehTestu, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i)
                         { return i.param ? "Konec" : "Odpojit"; });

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
    VeZobrazeni = true;
    ZobrazTestDOUT(text);
    VeZobrazeni = false;
    Udalosti.push_back({true, 0, false, VzorDOUT, VirtualniCas::ted});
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

// Boxes clicked while the walking bit moves. The step is made on the GUI thread, so each
// display shows the pattern of every click before it, moved on by one step; no click is lost.
// Once the steps stop coming, boxes, pattern and outputs agree.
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
    // A fast virtual clock: a step every few passes of the real thread. Clicks go on until
    // twenty steps have been shown, however the threads were scheduled.
    VirtualniCas::Nastavit(START, 50);
    auto zobrazeni = []
    {
        return std::count_if(Udalosti.begin(), Udalosti.end(),
                             [](const Udalost& u) { return u.zobrazeni; });
    };
    std::mt19937 nahoda(7240);
    ASSERT_TRUE(Cekat(
        [&]
        {
            QTest::mouseClick(okno->CheckBoxy[nahoda() % 8], Qt::LeftButton);
            return zobrazeni() >= 20;
        }));
    // The clock stops. A step may be due already, or handed over and not yet shown; two whole
    // passes on the stopped clock show it, and no step is due after them. Then the clock moves
    // on once by a whole step: exactly one more step falls due, stamped with that tick, and it
    // is the last one. (Without the passes, a step handed over before the stop and shown after
    // the move was taken for the last one, and the real last step then moved the pattern on
    // under the box clicked below.)
    VirtualniCas::krok = 0;
    ASSERT_TRUE(DalsiPruchody(2));
    const std::uint32_t posledni = VirtualniCas::ted += 500;
    ASSERT_TRUE(Cekat(
        [posledni]
        {
            return std::any_of(Udalosti.begin(), Udalosti.end(),
                               [posledni](const Udalost& u)
                               { return u.zobrazeni && u.cas == posledni; });
        }));

    std::uint8_t vzor = 0; // the test starts from pattern 0
    int kroku = 0;
    for (const Udalost& u : Udalosti)
    {
        if (!u.zobrazeni)
        {
            const auto bit = static_cast<std::uint8_t>(1u << u.box);
            vzor = u.stav ? vzor | bit : vzor & static_cast<std::uint8_t>(~bit);
            continue;
        }
        EXPECT_EQ(int{u.vzor}, int{Posun(vzor)}) << "step " << kroku;
        vzor = u.vzor;
        ++kroku;
    }

    EXPECT_TRUE(Cekat([this] { return Shoda(); }));
    const std::uint8_t konec = VzorDOUT;
    QTest::mouseClick(okno->CheckBoxy[2], Qt::LeftButton);
    EXPECT_TRUE(Cekat([&] { return simulator.doutLatch(0) == (konec ^ 0x04); }));
    EXPECT_TRUE(Cekat([this] { return Shoda(); }));
    QTest::mouseClick(okno->Button401, Qt::LeftButton);
    EXPECT_FALSE(TestDOUT);
}

// The hand-over that queues a click of "Stop" on the GUI thread just ahead of the walking-bit
// step's display, once, at the step given.
std::atomic<int> KrokuPredStopem{0};
std::atomic<bool> StopZarazen{false};
void PredaniSeStopem(TGuiProcedura procedura, const char* text)
{
    if (procedura == &ZobrazTestDOUT && --KrokuPredStopem == 0)
    {
        QMetaObject::invokeMethod(
            Form1, [] { Form1->Button401->click(); }, Qt::QueuedConnection);
        StopZarazen = true;
    }
    Predani_Blokujici(procedura, text);
}

// A Stop handled before the step's display: that step is dropped whole, so the last pattern
// stays on the outputs, in the pattern and in the boxes.
TEST_F(Soubeh, StopQueuedAheadOfTheStepKeepsOutputsPatternAndBoxesAlike)
{
    Pripojit();
    KrokuPredStopem = 2;
    StopZarazen = false;
    Predani = &PredaniSeStopem;
    QTest::mouseClick(okno->Button401, Qt::LeftButton);
    ASSERT_TRUE(Cekat([] { return StopZarazen && !TestDOUT; }));
    // The pass of the dropped step ends, and the next ones find nothing to do.
    ASSERT_TRUE(DalsiPruchody(3));

    EXPECT_EQ(S(okno->Button401->text()), "Test");
    EXPECT_TRUE(Shoda());
    EXPECT_EQ(int{VzorDOUT}, 0x01);
    EXPECT_EQ(Pocet("W0=01"), 1u);
    EXPECT_EQ(Pocet("W0=02"), 0u);
}

} // namespace
} // namespace okno
