// Seeded fault soak through the real window, its real worker thread and the blocking hand-over.
// Each cycle searches, connects, arms one fault of the simulator at a random opportunity (and
// now and then has the replies cross in USB packets) and clicks around at random; whatever the
// fault did, the cycle must end disconnected with a status that tells what happened, no handle
// left open and no misuse of the link.
// SOAK_CYCLES and SOAK_SEED set the length and the seed; scripts/soak.sh runs long soaks.
#include "OknoFixture.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace okno
{
namespace
{

unsigned long Promenna(const char* jmeno, unsigned long vychozi)
{
    const char* t = std::getenv(jmeno);
    return t != nullptr && *t != '\0' ? std::strtoul(t, nullptr, 10) : vychozi;
}

// Sleeps are real; those of the worker are counted, each pass begins with one, so the test can
// tell when the worker has gone through whole passes after some point.
std::thread::id VlaknoGui;
std::atomic<unsigned> SpankuWorkeru{0};
void SpanekPocitany(std::uint32_t ms)
{
    if (std::this_thread::get_id() != VlaknoGui)
        ++SpankuWorkeru;
    Cas_SystemSpanek(ms);
}

// Hand-overs the worker is waiting in.
std::atomic<int> Cekajicich{0};
void PredaniPocitane(TGuiProcedura procedura, const char* text)
{
    ++Cekajicich;
    Predani_Blokujici(procedura, text);
    --Cekajicich;
}

// Faults that a connected module's exchanges and calls can meet.
constexpr sim::Fault PO_PRIPOJENI[] = {
    sim::Fault::NoReply,       sim::Fault::PartialReply,  sim::Fault::BadChecksum,
    sim::Fault::WrongSequence, sim::Fault::ErrorMark,     sim::Fault::FewerData,
    sim::Fault::MoreData,      sim::Fault::TrailingBytes, sim::Fault::LateReply,
    sim::Fault::WriteFails,    sim::Fault::WriteShort,    sim::Fault::QueueStatusFails,
    sim::Fault::ReadFails,     sim::Fault::ReadShort,     sim::Fault::Unplug};
// Faults of the connect's own calls.
constexpr sim::Fault PRI_PRIPOJENI[] = {sim::Fault::OpenFails, sim::Fault::DriverVersionFails,
                                        sim::Fault::FlowControlFails};

// Texts of the worker's failure reports.
const std::set<std::string> CHYBY = {"Chyba zápisu registru FPGA", "Chyba čtení registru FPGA",
                                     "Chyba čtení FIFO FPGA", "Neukončeno zachycení SWFIFO dat"};

class Soak : public ::testing::Test
{
protected:
    std::unique_ptr<sim::Simulator> simulator;
    TForm1* okno = nullptr;
    std::mt19937 nahoda;
    std::array<long, sim::kFaultKinds> vystrelene{};
    std::array<long, sim::kFaultKinds> nastavene{};
    int zavreni = 0;
    int odpojeniChybou = 0;
    std::chrono::steady_clock::duration nejdelsiZavreni{};
    int postupne = 0; // cycles whose replies came in USB packets

    void SetUp() override
    {
        VlaknoGui = std::this_thread::get_id();
        // A fast virtual tick: the 1000 ms reply wait is some hundred polls, no real waiting.
        VirtualniCas::Nastavit(START, 5);
        Cas_ZdrojSpanku = &SpanekPocitany;
        VychoziStavAplikace();
        Predani = &PredaniPocitane;
    }

    void TearDown() override
    {
        if (okno != nullptr)
            Zavrit();
        if (simulator)
            sim::uninstall();
        GuiProcedury_Reset();
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovySpanek();
    }

    // Failures recorded so far in this test.
    static int Vysledky()
    {
        return ::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count();
    }

    std::size_t Nahodne(std::size_t n) { return nahoda() % n; }

    static bool Cekat(const std::function<bool()>& podminka, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!podminka())
        {
            if (t.elapsed() > ms)
                return podminka();
            QTest::qWait(1);
        }
        return true;
    }

    void Klik(QAbstractButton* b)
    {
        for (int i = 0; i < okno->PageControl1->count(); ++i)
            if (okno->PageControl1->widget(i)->isAncestorOf(b))
                okno->PageControl1->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    void Otevrit()
    {
        RQ9_Reset();
        VORNLKX_Reset();
        VORN7240_Data = TVORN7240_Data{};
        okno = new TForm1;
        okno->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(okno));
        okno->FormCreate();
    }

    // Closing the window joins the worker; that must not wait out a reply or a hand-over the
    // worker is in the middle of. The time is held to a bound only where the build runs at
    // full speed (a sanitizer's own slowness is no fault); the longest is reported in any build.
    void ZaznamenatZavreni(std::chrono::steady_clock::duration trvani)
    {
        nejdelsiZavreni = std::max(nejdelsiZavreni, trvani);
#ifndef VORN_SANITIZER
        EXPECT_LT(trvani, std::chrono::seconds(1));
#endif
    }

    void Zavrit()
    {
        const auto od = std::chrono::steady_clock::now();
        delete okno;
        ZaznamenatZavreni(std::chrono::steady_clock::now() - od);
        okno = nullptr;
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(simulator->openHandles(), 0);
    }

    // A fresh simulator with one or two modules; the window, if any, is disconnected, so its
    // worker makes no calls while the table changes hands.
    void NovySimulator()
    {
        auto novy = std::make_unique<sim::Simulator>();
        const int modulu = 1 + static_cast<int>(Nahodne(2));
        for (int m = 0; m < modulu; ++m)
            novy->addModule(Modul("31234" + std::to_string(5 + m)));
        novy->setLatencyMs(static_cast<std::uint32_t>(Nahodne(2)));
        // One cycle in four gets its replies in USB packets, as the chip sends them: full-speed
        // packets of 64 bytes or small ones of 16, some ms apart or a few queue polls each.
        // Slow enough to make the link wait and poll, fast enough to fit in the reply wait.
        if (Nahodne(4) == 0)
        {
            sim::Delivery d;
            d.packetBytes = Nahodne(2) == 0 ? 64 : 16;
            d.msPerPacket = static_cast<std::uint32_t>(Nahodne(d.packetBytes == 64 ? 17 : 5));
            d.pollsPerPacket = static_cast<std::uint32_t>(Nahodne(3));
            for (int m = 0; m < modulu; ++m)
                novy->setDelivery(m, d);
            ++postupne;
        }
        novy->setRecording(false);
        sim::install(*novy);
        if (simulator)
            Secist();
        simulator = std::move(novy);
    }

    void Secist()
    {
        const auto f = simulator->faultsFired();
        for (int i = 0; i < sim::kFaultKinds; ++i)
            vystrelene[static_cast<std::size_t>(i)] += f[static_cast<std::size_t>(i)];
    }

    long VystreleneVCyklu() const
    {
        long n = 0;
        for (int v : simulator->faultsFired())
            n += v;
        return n;
    }

    void Nastavit(sim::Fault f, unsigned skip)
    {
        simulator->armFault(f, skip);
        ++nastavene[static_cast<std::size_t>(f)];
    }

    // Search and connect; one of the connect's calls may be set to fail once.
    void PripojitSChybou(int cyklus)
    {
        if (Nahodne(5) == 0)
            Nastavit(PRI_PRIPOJENI[Nahodne(std::size(PRI_PRIPOJENI))], 0);
        Klik(okno->Button4);
        ASSERT_EQ(S(okno->StatusText()), "OK") << "cycle " << cyklus;
        ASSERT_TRUE(okno->Button2->isEnabled());
        const int pocet = okno->ComboBox1->count();
        ASSERT_GE(pocet, 1);
        const int vybrany = static_cast<int>(Nahodne(static_cast<std::size_t>(pocet)));
        okno->ComboBox1->setCurrentIndex(vybrany);
        const long pred = VystreleneVCyklu();
        Klik(okno->Button2);
        if (!Pripojeno)
        {
            // Only a fault of the connect may stop it, and it leaves nothing open.
            EXPECT_GT(VystreleneVCyklu(), pred) << "cycle " << cyklus;
            const std::string stav = S(okno->StatusText());
            EXPECT_TRUE(stav == "Chyba připojení vybraného modulu" ||
                        stav == "Chyba čtení identifikace zařízení")
                << "cycle " << cyklus << ": " << stav;
            EXPECT_EQ(simulator->openHandles(), 0);
            Klik(okno->Button2);
        }
        ASSERT_TRUE(Pripojeno) << "cycle " << cyklus;
        simulator->clearFaults();
        EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
        EXPECT_EQ(S(okno->StringGrid1->item(0, 1)->text().trimmed()), "VORN-7241");
        EXPECT_EQ(S(okno->StringGrid1->item(1, 1)->text().trimmed()),
                  "31234" + std::to_string(5 + vybrany));
        EXPECT_EQ(S(okno->StringGrid1->item(7, 1)->text().trimmed()), "11300F");
    }

    // One random user action; false once the window has been closed.
    bool Akce()
    {
        static const char* const napeti[] = {"0.0", "5.5", "-10.0", "10.0", "2,5", "abc", "12.5"};
        // Scaled so that a window close comes about once in 400 actions.
        const std::size_t volba = Nahodne(400) / 10 + (Nahodne(400) == 0 ? 40 : 0);
        if (volba < 5)
        {
            okno->ComboBox100->setCurrentIndex(
                static_cast<int>(Nahodne(static_cast<std::size_t>(okno->ComboBox100->count()))));
            okno->ComboBox101->setCurrentIndex(static_cast<int>(Nahodne(2)));
            Klik(okno->Button100);
        }
        else if (volba < 9)
        {
            const bool druhy = Nahodne(2) == 1;
            (druhy ? okno->Edit121 : okno->Edit120)
                ->setText(QString::fromUtf8(napeti[Nahodne(std::size(napeti))]));
            Klik(okno->ButtonyAOUT[druhy ? 6 : 0]);
        }
        else if (volba < 13)
            Klik(okno->ButtonyAOUT[(Nahodne(2) == 1 ? 7 : 1) + Nahodne(5)]);
        else if (volba < 20)
            Klik(okno->CheckBoxy[Nahodne(8)]);
        else if (volba < 24)
            Klik(okno->Button140);
        else if (volba < 28)
            Klik(okno->Button400);
        else if (volba < 32)
            Klik(okno->Button401);
        else if (volba < 36)
        {
            // Stop whatever runs.
            for (QPushButton* b :
                 {okno->Button100, okno->Button140, okno->Button400, okno->Button401})
                if (b->text() == QStringLiteral("Stop"))
                    Klik(b);
        }
        else if (volba < 38)
            Klik(okno->Button3);
        else if (volba < 40)
            Klik(okno->Button2);
        else
        {
            ++zavreni;
            const auto od = std::chrono::steady_clock::now();
            Klik(okno->Button1);
            ZaznamenatZavreni(std::chrono::steady_clock::now() - od);
            Zavrit();
            return false;
        }
        QTest::qWait(static_cast<int>(Nahodne(16)));
        return true;
    }

    // After the last action: disconnect if still connected, then let the worker go through
    // whole passes so that every report and hand-over it had under way has been served.
    void Dokoncit(int cyklus)
    {
        if (Pripojeno)
        {
            Klik(okno->Button2);
            ASSERT_FALSE(Pripojeno) << "cycle " << cyklus;
        }
        const unsigned od = SpankuWorkeru;
        ASSERT_TRUE(Cekat([od] { return SpankuWorkeru - od >= 3 && Cekajicich == 0; }))
            << "cycle " << cyklus;

        // The status after the end: a failure report and its disconnect, a user's disconnect
        // (empty), or a restart's outcome handed over around the disconnect.
        const std::string stav = S(okno->StatusText());
        const std::string pripona = " - zařízení odpojeno";
        bool chybou = false;
        if (stav.size() > pripona.size() &&
            stav.compare(stav.size() - pripona.size(), pripona.size(), pripona) == 0)
            chybou = CHYBY.count(stav.substr(0, stav.size() - pripona.size())) == 1;
        odpojeniChybou += chybou ? 1 : 0;
        EXPECT_TRUE(chybou || stav.empty() || stav == "Chyba restartu modulu" ||
                    stav == "Modul restartován")
            << "cycle " << cyklus << ": status \"" << stav << "\"";
        if (chybou)
        {
            EXPECT_GT(VystreleneVCyklu(), 0) << "cycle " << cyklus;
        }

        EXPECT_FALSE(Pripojeno) << "cycle " << cyklus;
        EXPECT_EQ(S(okno->Button2->text()), "Připojit") << "cycle " << cyklus;
        for (QWidget* o :
             {static_cast<QWidget*>(okno->Button3), static_cast<QWidget*>(okno->Button100),
              static_cast<QWidget*>(okno->Button140), static_cast<QWidget*>(okno->Button400),
              static_cast<QWidget*>(okno->Button401), static_cast<QWidget*>(okno->Edit120),
              static_cast<QWidget*>(okno->Edit121)})
            EXPECT_FALSE(o->isEnabled()) << "cycle " << cyklus << ": " << S(o->objectName());
        for (QPushButton* b : okno->ButtonyAOUT)
            EXPECT_FALSE(b->isEnabled()) << "cycle " << cyklus << ": " << S(b->objectName());
        for (const auto* f : {&PozadavekOdpojeni, &PozadavekStartAIN, &MereniAIN, &PozadavekAOUT0,
                              &PozadavekAOUT1, &CteniXDIN, &CteniDIN, &PozadavekDOUT, &TestDOUT})
            EXPECT_FALSE(*f) << "cycle " << cyklus;
        EXPECT_EQ(simulator->openHandles(), 0) << "cycle " << cyklus;
    }
};

TEST_F(Soak, SeededFaultsThroughTheWindow)
{
    const unsigned long cyklu = Promenna("SOAK_CYCLES", 40);
    const unsigned long seed = Promenna("SOAK_SEED", 7240);
    nahoda.seed(static_cast<std::mt19937::result_type>(seed));
    std::printf("soak: seed %lu, %lu cycles\n", seed, cyklu);

    const auto zacatek = std::chrono::steady_clock::now();
    std::vector<int> spatne;
    for (int cyklus = 0; cyklus < static_cast<int>(cyklu); ++cyklus)
    {
        const int vysledku = Vysledky();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cycle " + std::to_string(cyklus));
        NovySimulator();
        if (okno == nullptr)
        {
            ASSERT_NO_FATAL_FAILURE(Otevrit());
        }
        ASSERT_NO_FATAL_FAILURE(PripojitSChybou(cyklus));

        Nastavit(PO_PRIPOJENI[Nahodne(std::size(PO_PRIPOJENI))],
                 static_cast<unsigned>(Nahodne(31)));
        const std::size_t akci = 10 + Nahodne(40);
        bool otevreno = true;
        for (std::size_t i = 0; i < akci && otevreno && Pripojeno; ++i)
            otevreno = Akce();
        if (otevreno)
        {
            ASSERT_NO_FATAL_FAILURE(Dokoncit(cyklus));
        }

        EXPECT_EQ(simulator->overlaps(), std::vector<std::string>{}) << "cycle " << cyklus;
        EXPECT_EQ(simulator->closedHandleCalls(), std::vector<std::string>{}) << "cycle " << cyklus;
        // Later cycles start afresh, so a failing one is listed and the soak goes on.
        if (Vysledky() != vysledku)
            spatne.push_back(cyklus);
    }
    if (okno != nullptr)
        Zavrit();
    Secist();
    simulator->clearFaults();

    const double sekund =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - zacatek).count();
    std::printf("soak: seed %lu, %lu cycles in %.1f s, %d window closes, %d failure disconnects, "
                "%d cycles with replies in packets\n",
                seed, cyklu, sekund, zavreni, odpojeniChybou, postupne);
    std::printf("soak: longest window close %.1f ms\n",
                std::chrono::duration<double, std::milli>(nejdelsiZavreni).count());
    for (int c : spatne)
        std::printf("soak: cycle %d failed (SOAK_SEED=%lu)\n", c, seed);
    std::printf("soak: %-20s %8s %8s\n", "fault", "armed", "fired");
    for (std::size_t i = 0; i < sim::kFaultKinds; ++i)
        if (nastavene[i] != 0 || vystrelene[i] != 0)
            std::printf("soak: %-20s %8ld %8ld\n", sim::faultName(static_cast<sim::Fault>(i)),
                        nastavene[i], vystrelene[i]);
}

} // namespace
} // namespace okno
