#include "worker/Runs.h"

#include "app/GrafAIN.h"
#include "app/GuiProcedury.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "worker/Cpu.h"
#include "worker/Measure.h"
#include "worker/Recorder.h"
#include "worker/Report.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace merit
{

Volby Parsovat(int argc, char** argv)
{
    Volby v;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const char* dalsi = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--seconds" && dalsi)
            v.sekund = std::atof(argv[++i]);
        else if (a == "--startup-runs" && dalsi)
            v.startu = std::atoi(argv[++i]);
        else if (a == "--startup-once")
            v.startJednou = true;
        else if (a == "--latencies" && dalsi)
        {
            v.latence.clear();
            std::string s = argv[++i];
            for (std::size_t p = 0; p < s.size();)
            {
                const std::size_t q = std::min(s.find(',', p), s.size());
                v.latence.push_back(static_cast<unsigned>(std::stoul(s.substr(p, q - p))));
                p = q + 1;
            }
        }
        else
        {
            std::fprintf(stderr, "usage: %s [--seconds S] [--latencies 1,16] [--startup-runs N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return v;
}

namespace
{

// Raises a request flag now and then from the GUI thread, as the window's controls do, and
// measures from each flag to the first request of its kind that follows it.
Rozdeleni Reakce(int pocet, double mezeraOd, double mezeraDo,
                 const std::function<void(int)>& nastavit,
                 const std::function<bool(const Pozadavek&)>& druh, int& chybi)
{
    std::vector<double> nastaveno;
    std::mt19937 nahoda(static_cast<unsigned>(pocet));
    std::uniform_real_distribution<double> mezera(mezeraOd, mezeraDo);
    QEventLoop smycka;
    QTimer casovac;
    casovac.setSingleShot(true);
    casovac.setTimerType(Qt::PreciseTimer);
    int i = 0;
    QObject::connect(&casovac, &QTimer::timeout,
                     [&]
                     {
                         if (i == pocet)
                         {
                             smycka.quit();
                             return;
                         }
                         nastaveno.push_back(Ted());
                         nastavit(i++);
                         casovac.start(static_cast<int>(mezera(nahoda)));
                     });
    casovac.start(static_cast<int>(mezeraOd));
    smycka.exec();

    const std::vector<Pozadavek> z = Kopie();
    std::vector<double> reakce;
    chybi = 0;
    for (std::size_t k = 0; k < nastaveno.size(); ++k)
    {
        const double po = k + 1 < nastaveno.size() ? nastaveno[k + 1] : Ted();
        const std::vector<double> t = Casy(z, nastaveno[k], po, druh);
        if (t.empty())
            ++chybi;
        else
            reakce.push_back(t.front() - nastaveno[k]);
    }
    return Spocitat(reakce);
}

// A continuous mode from its Start click to its Stop click.
Usek Rezim(QPushButton* tlacitko, double sekund)
{
    Usek u;
    u.Zacit();
    tlacitko->click();
    Bezet(sekund * 1000.0);
    tlacitko->click();
    u.Skoncit();
    return u;
}

// The live trend costs the worker nothing it can feel: while AIN is measured, blocks with the
// trend shown (repainted by its timer) alternate with blocks with the trend's group hidden, in
// one run, so that both see the same machine. Both kinds keep the tab in view, so that the live
// grid beside the trend repaints in both and only the trend's own cost is told apart. Per kind: the
// AIN period, the hand-over of ZobrazAIN (which appends to the trend), the GUI thread's CPU and the
// trend's repaints.
struct Trend
{
    std::vector<double> perioda, predani;
    double cpuGui = 0, sekund = 0;
    int prekresleni = 0;
};

void TrendVidetelnyASkryty(TForm1& okno, const Volby& v, Trend& videt, Trend& skryt)
{
    // Blocks of 2 s, at least six of each kind, so that a slow moment of the machine falls
    // into one block and not into all of one kind.
    constexpr double blok = 2000.0;
    const int bloku = 2 * std::max(6, static_cast<int>(v.sekund / 2.0));
    for (int i = 0; i < bloku; ++i)
    {
        const bool viditelny = i % 2 == 0;
        Trend& t = viditelny ? videt : skryt;
        okno.trendGroup->setVisible(viditelny);
        Bezet(50); // the switch's own repaint falls outside the block
        const int pred = okno.trendChart->Prekresleno();
        Usek u;
        u.Zacit();
        Bezet(blok);
        u.Skoncit();
        t.prekresleni += okno.trendChart->Prekresleno() - pred;
        for (const double d : Intervaly(Casy(Kopie(), u.od, u.po, &JeZachyceni)))
            t.perioda.push_back(d);
        for (const double d : TrvaniPredani(&ZobrazAIN, u.od, u.po))
            t.predani.push_back(d);
        t.cpuGui += u.cpuGui;
        t.sekund += u.Sekund();
    }
    okno.trendGroup->setVisible(true);
}

// Connected and idle, each tab in view for half the row time: what wakes the process then is
// the worker's pass alone unless a tab keeps a timer of its own running. Beside it, a thread of
// the bench that does nothing but sleep 1 ms in a loop, in the same seconds: what the pass's
// wake-ups cost on this machine by themselves.
void KlidNaKazdeKarte(TForm1& okno, const Volby& v)
{
    auto* karty = okno.findChild<QTabWidget*>();
    const int puvodni = karty->currentIndex();
    for (int i = 0; i < karty->count(); ++i)
    {
        karty->setCurrentIndex(i);
        Bezet(200); // the switch's own repaint falls outside the row
        std::atomic<bool> konec{false};
        double cpuSpanku = 0;
        long probuzeni = 0;
        std::thread spanek(
            [&]
            {
                const double od = CpuVlakna();
                while (!konec.load())
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++probuzeni;
                }
                cpuSpanku = CpuVlakna() - od;
            });
        Usek klid;
        klid.Zacit();
        Bezet(v.sekund * 500.0);
        klid.Skoncit();
        konec = true;
        spanek.join();
        ZapsatCpu("connected, idle, tab \"" + karty->tabText(i).trimmed().toStdString() + "\"",
                  klid);
        ZapsatReferenci(cpuSpanku, static_cast<double>(probuzeni), klid.Sekund());
    }
    karty->setCurrentIndex(puvodni);
    Bezet(200);
}

void TiskTrendu(const Trend& videt, const Trend& skryt)
{
    const Rozdeleni pv = Spocitat(videt.perioda);
    const Rozdeleni ps = Spocitat(skryt.perioda);
    HlavickaRozdeleni(
        "Live AIN trend shown (repainted by its timer) and hidden, its tab and the live grid "
        "in view in both, blocks alternating in one run:");
    RadekRozdeleni("AIN period, trend shown", pv, "", "");
    RadekRozdeleni("AIN period, trend hidden", ps, "", "");
    const double dMedian = std::abs(pv.median - ps.median);
    const double dP99 = std::abs(pv.p99 - ps.p99);
    std::printf("| AIN period, change median / p99 | | | %s | %s | | ≤ 0.2 | %s |\n",
                Cislo(dMedian).c_str(), Cislo(dP99).c_str(),
                Splneno(dMedian <= 0.2 && dP99 <= 0.2));
    RadekRozdeleni("hand-over of ZobrazAIN, trend shown", Spocitat(videt.predani), "", "");
    RadekRozdeleni("hand-over of ZobrazAIN, trend hidden", Spocitat(skryt.predani), "", "");
    std::printf("\n| trend | s | GUI thread CPU | repaints/s |\n|---|---|---|---|\n");
    for (const auto* t : {&videt, &skryt})
        std::printf("| %s | %s | %s %% | %s |\n", t == &videt ? "shown" : "hidden",
                    Cislo(t->sekund, 1).c_str(),
                    Cislo(100.0 * t->cpuGui / 1000.0 / t->sekund).c_str(),
                    Cislo(t->prekresleni / t->sekund, 1).c_str());
}

} // namespace

void Latence(sim::Simulator& simulator, unsigned latence, const Volby& v, bool prvni)
{
    simulator.setLatencyMs(latence);
    Bezet(200);
    TForm1& okno = *Form1;
    std::printf("\n## Worker, reply latency %u ms (%g s per period row)\n", latence, v.sekund);

    if (prvni)
        KlidNaKazdeKarte(okno, v);

    Rozdeleni reakceKlid;
    int chybiKlid = 0;
    if (prvni)
        reakceKlid = Reakce(
            200, 20, 40,
            [](int i)
            {
                KodAOUT0 = static_cast<std::uint16_t>(i % 2 ? 0x9000 : 0x7000);
                PozadavekAOUT0 = true;
            },
            &JeAOUT0, chybiKlid);

    // AIN: a clean stretch for the period and the CPU, then DOUT flags raised meanwhile (the
    // check boxes stay enabled while measuring), then (at the first latency) a window kept busy.
    // Each test runs with its tab in view, as the technician watches it.
    okno.PageControl1->setCurrentWidget(okno.TabSheet2);
    Usek ain;
    ain.Zacit();
    okno.Button100->click();
    Bezet(v.sekund * 1000.0);
    ain.Skoncit();
    ZapsatCpu("measuring AIN, " + std::to_string(latence) + " ms latency", ain);

    // Flags far enough apart that each is served before the next: a pass of three round trips
    // at 16 ms latency takes about 50 ms.
    const int pocetReakci = latence <= 4 ? 200 : 100;
    const double mezera = latence <= 4 ? 20 : 60;
    int chybiMereni = 0;
    const Rozdeleni reakceMereni = Reakce(
        pocetReakci, mezera, 1.5 * mezera,
        [](int)
        {
            VzorDOUT.fetch_xor(0x80);
            PozadavekDOUT = true;
        },
        &JeDOUT, chybiMereni);

    Rozdeleni predaniKlid = Spocitat(TrvaniPredani(&ZobrazAIN, ain.od, ain.po));

    // The window kept busy by a timer on the GUI thread, on top of the updates the worker
    // causes: a light load (the live grid repainted every 4 ms) and a heavy one (the whole
    // window every 5 ms).
    struct Zatez
    {
        const char* nazev;
        QWidget* cil;
        int interval;
        Usek u;
        Rozdeleni predani, prekresleni, perioda;
    };
    std::vector<Zatez> zateze;
    if (prvni)
    {
        zateze = {
            {"live grid repainted every 4 ms", okno.StringGrid100->viewport(), 4, {}, {}, {}, {}},
            {"whole window repainted every 5 ms", &okno, 5, {}, {}, {}, {}}};
        for (Zatez& w : zateze)
        {
            std::vector<double> trvani;
            QTimer prekreslit;
            prekreslit.setTimerType(Qt::PreciseTimer);
            QObject::connect(&prekreslit, &QTimer::timeout,
                             [&]
                             {
                                 const double t = Ted();
                                 w.cil->repaint();
                                 trvani.push_back(Ted() - t);
                             });
            w.u.Zacit();
            prekreslit.start(w.interval);
            Bezet(std::min(8.0, v.sekund) * 1000.0);
            prekreslit.stop();
            w.u.Skoncit();
            w.predani = Spocitat(TrvaniPredani(&ZobrazAIN, w.u.od, w.u.po));
            w.prekresleni = Spocitat(trvani);
            w.perioda = Spocitat(Intervaly(Casy(Kopie(), w.u.od, w.u.po, &JeZachyceni)));
            ZapsatCpu(std::string("measuring AIN, ") + w.nazev, w.u);
        }
    }
    Trend trendVidet, trendSkryt;
    if (prvni)
        TrendVidetelnyASkryty(okno, v, trendVidet, trendSkryt);
    okno.Button100->click();
    Bezet(200);

    const Usek xdin = Rezim(okno.Button140, v.sekund);
    okno.PageControl1->setCurrentWidget(okno.TabSheet5);
    const Usek din = Rezim(okno.Button400, v.sekund);
    const Usek krok = Rezim(okno.Button401, v.sekund);
    const std::string l = ", " + std::to_string(latence) + " ms latency";
    ZapsatCpu("polling XDIN" + l, xdin);
    ZapsatCpu("polling DIN" + l, din);
    ZapsatCpu("walking-bit test" + l, krok);

    const std::vector<Pozadavek> z = Kopie();
    const Rozdeleni pAIN = Spocitat(Intervaly(Casy(z, ain.od, ain.po, &JeZachyceni)));
    const Rozdeleni pXDIN = Spocitat(Intervaly(Casy(z, xdin.od, xdin.po, &JeXDIN)));
    const Rozdeleni pDIN = Spocitat(Intervaly(Casy(z, din.od, din.po, &JeDIN)));
    const Rozdeleni pKrok = Spocitat(Intervaly(Kroky(z, krok.od, krok.po)));

    HlavickaRozdeleni("Achieved periods (between consecutive requests of the kind):");
    const bool jedna = latence <= 1;
    RadekRozdeleni("AIN measuring pass (capture request)", pAIN,
                   jedna ? "median ≤ 21.5, p99 ≤ 23" : "(20)",
                   jedna ? Splneno(pAIN.median <= 21.5 && pAIN.p99 <= 23.0) : "");
    RadekRozdeleni("XDIN poll", pXDIN, "100 ± 2", jedna ? Kolem(pXDIN, 100, 2) : "");
    RadekRozdeleni("DIN poll", pDIN, "100 ± 2", jedna ? Kolem(pDIN, 100, 2) : "");
    RadekRozdeleni("walking-bit step", pKrok, "500 ± 2", jedna ? Kolem(pKrok, 500, 2) : "");

    HlavickaRozdeleni("Reaction (flag raised on the GUI thread → its request written) and "
                      "hand-over (worker asks → GUI procedure has run):");
    if (prvni)
        RadekRozdeleni(("reaction, connected idle: AOUT0 flag" +
                        (chybiKlid ? " (" + std::to_string(chybiKlid) + " unmatched)" : ""))
                           .c_str(),
                       reakceKlid, jedna ? "< 3" : "", jedna ? Splneno(reakceKlid.p99 < 3.0) : "");
    RadekRozdeleni(("reaction, measuring AIN: DOUT flag" +
                    (chybiMereni ? " (" + std::to_string(chybiMereni) + " unmatched)" : ""))
                       .c_str(),
                   reakceMereni, jedna ? "< 3" : "", jedna ? Splneno(reakceMereni.p99 < 3.0) : "");
    RadekRozdeleni("hand-over of ZobrazAIN, window idle", predaniKlid, "", "");
    RadekRozdeleni("hand-over of ZobrazXDIN",
                   Spocitat(TrvaniPredani(&ZobrazXDIN, xdin.od, xdin.po)), "", "");
    RadekRozdeleni("hand-over of ZobrazDIN", Spocitat(TrvaniPredani(&ZobrazDIN, din.od, din.po)),
                   "", "");
    RadekRozdeleni("hand-over of ZobrazTestDOUT (check boxes set, each change repaints the "
                   "status bar)",
                   Spocitat(TrvaniPredani(&ZobrazTestDOUT, krok.od, krok.po)), "", "");
    for (const Zatez& w : zateze)
    {
        RadekRozdeleni((std::string("hand-over of ZobrazAIN, ") + w.nazev).c_str(), w.predani, "",
                       "");
        RadekRozdeleni("  (one such repaint)", w.prekresleni, "", "");
        RadekRozdeleni("  (AIN period meanwhile)", w.perioda, "", "");
    }
    if (prvni)
        TiskTrendu(trendVidet, trendSkryt);
    std::fflush(stdout);
}

} // namespace merit
