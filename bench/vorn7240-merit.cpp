// Real-time behaviour of the tool against the simulated module: the periods that the worker
// achieves for the AIN measuring pass, the XDIN and DIN polls and the walking-bit step, the
// reaction from a request flag to its exchange, the hand-over of GUI procedures, the process's
// CPU use, the live AIN trend in view and out of view, and the window's start-up to the first
// search shown.
//
// The real window and worker run with the real blocking hand-over; the program watches from the
// outside: it puts its own D2XX call table in front of the simulator's (every request written
// is time-stamped with its command and address) and its own hand-over in front of the real one.
// It prints Markdown tables.
//
//   vorn_worker_bench [--seconds S] [--latencies 1,16] [--startup-runs N]
#include "app/GrafAIN.h"
#include "app/GuiProcedury.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "link/D2XX.h"
#include "sim/Simulator.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace
{

// ---- time ----

using Hodiny = std::chrono::steady_clock;
const Hodiny::time_point Pocatek = Hodiny::now();

// Milliseconds since the program started.
double Ted()
{
    return std::chrono::duration<double, std::milli>(Hodiny::now() - Pocatek).count();
}

// Runs the GUI thread's event loop for `ms`, so that hand-overs and timers are served.
void Bezet(double ms)
{
    QEventLoop smycka;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &smycka, &QEventLoop::quit);
    smycka.exec();
}

// ---- what crosses the call table ----

// Command bytes and addresses of the requests that matter here.
constexpr std::uint8_t PRIKAZ_ZAPIS_1 = 0x50; // write of one register
constexpr std::uint8_t PRIKAZ_ZAPIS_2 = 0x51; // write of two registers
constexpr std::uint8_t PRIKAZ_CTENI_1 = 0x30; // read of one register
constexpr std::uint8_t PRIKAZ_CTENI_8 = 0x37; // read of eight registers
constexpr std::uint8_t ADRESA_DOUT = 0;       // DOUT latch; DIN is read with it (0..7)
constexpr std::uint8_t ADRESA_XDIN = 15;
constexpr std::uint8_t ADRESA_AOUT0 = 16;
constexpr std::uint8_t ADRESA_ZACHYCENI = 222; // 0 written here captures one sample set

// One request frame as it left the host: FF F8 seq cmd addrLo addrHi [dataLo dataHi] ...
struct Pozadavek
{
    double ms = 0;
    std::uint8_t prikaz = 0;
    std::uint8_t adresa = 0;
    std::uint8_t data = 0; // first data byte of a write
};

std::mutex ZamekZaznamu;
std::vector<Pozadavek> Pozadavky;
std::atomic<std::uint64_t> DotazyNaFrontu{0};

TD2XX_Status D2XX_API ZaznamenanyWrite(TD2XX_Handle h, void* data, std::uint32_t delka,
                                       std::uint32_t* zapsano)
{
    const double t = Ted();
    const auto* b = static_cast<const std::uint8_t*>(data);
    if (b != nullptr && delka >= 8 && b[1] == 0xF8)
    {
        const std::lock_guard zamek(ZamekZaznamu);
        Pozadavky.push_back(
            {t, b[3], static_cast<std::uint8_t>(((b[4] - 0x10) & 0x0F) | ((b[5] - 0x10) << 4)),
             static_cast<std::uint8_t>((b[6] & 0x0F) | (b[7] << 4))});
    }
    return sim::Simulator::api().Write(h, data, delka, zapsano);
}

TD2XX_Status D2XX_API PocitanyGetQueueStatus(TD2XX_Handle h, std::uint32_t* veFronte)
{
    DotazyNaFrontu.fetch_add(1, std::memory_order_relaxed);
    return sim::Simulator::api().GetQueueStatus(h, veFronte);
}

TD2XX Tabulka;

std::vector<Pozadavek> Kopie()
{
    const std::lock_guard zamek(ZamekZaznamu);
    return Pozadavky;
}

std::size_t PocetPozadavku()
{
    const std::lock_guard zamek(ZamekZaznamu);
    return Pozadavky.size();
}

// ---- the hand-over, timed ----

struct Predano
{
    TGuiProcedura procedura = nullptr;
    double od = 0;
    double trvani = 0;
};

std::mutex ZamekPredani;
std::vector<Predano> Predana;

void MerenePredani(TGuiProcedura procedura, const char* text)
{
    const double od = Ted();
    Predani_Blokujici(procedura, text);
    const double trvani = Ted() - od;
    const std::lock_guard zamek(ZamekPredani);
    Predana.push_back({procedura, od, trvani});
}

std::vector<double> TrvaniPredani(TGuiProcedura procedura, double od, double po)
{
    const std::lock_guard zamek(ZamekPredani);
    std::vector<double> v;
    for (const Predano& p : Predana)
        if (p.procedura == procedura && p.od >= od && p.od < po)
            v.push_back(p.trvani);
    return v;
}

// ---- statistics ----

struct Rozdeleni
{
    std::size_t n = 0;
    double min = NAN, median = NAN, p99 = NAN, max = NAN;
};

Rozdeleni Spocitat(std::vector<double> v)
{
    Rozdeleni r;
    r.n = v.size();
    if (v.empty())
        return r;
    std::sort(v.begin(), v.end());
    auto poradi = [&v](double q)
    {
        // Nearest rank: the smallest value with at least q of the samples at or below it.
        const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::clamp<std::size_t>(k, 1, v.size()) - 1];
    };
    r.min = v.front();
    r.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    r.p99 = poradi(0.99);
    r.max = v.back();
    return r;
}

// Times of the requests of one kind within [od, po).
std::vector<double> Casy(const std::vector<Pozadavek>& z, double od, double po,
                         const std::function<bool(const Pozadavek&)>& druh)
{
    std::vector<double> t;
    for (const Pozadavek& p : z)
        if (p.ms >= od && p.ms < po && druh(p))
            t.push_back(p.ms);
    return t;
}

std::vector<double> Intervaly(const std::vector<double>& t)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < t.size(); ++i)
        d.push_back(t[i] - t[i - 1]);
    return d;
}

// ---- CPU ----

double CpuMs(int kdo)
{
    rusage r{};
    getrusage(kdo, &r);
    auto ms = [](const timeval& t)
    { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// The whole machine's CPU time so far (all cores, ms): busy, and stolen by the hypervisor. Other
// programs busy meanwhile show as busy time beyond our own, and explain outliers.
struct Stroj
{
    double busy = 0, steal = 0;
};

Stroj StrojMs()
{
    Stroj s;
    FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr)
        return s;
    unsigned long long u = 0, n = 0, sy = 0, idle = 0, io = 0, irq = 0, sirq = 0, st = 0;
    if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &u, &n, &sy, &idle, &io, &irq,
                    &sirq, &st) == 8)
    {
        const double tik = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        s.busy = static_cast<double>(u + n + sy + irq + sirq) * tik;
        s.steal = static_cast<double>(st) * tik;
    }
    std::fclose(f);
    return s;
}

struct Usek
{
    double od = 0, po = 0;
    double cpuProces = 0, cpuGui = 0;
    Stroj stroj;
    std::uint64_t dotazy = 0;
    std::size_t pozadavky = 0;

    void Zacit()
    {
        od = Ted();
        cpuProces = CpuMs(RUSAGE_SELF);
        cpuGui = CpuMs(RUSAGE_THREAD);
        stroj = StrojMs();
        dotazy = DotazyNaFrontu.load();
        pozadavky = PocetPozadavku();
    }
    void Skoncit()
    {
        po = Ted();
        cpuProces = CpuMs(RUSAGE_SELF) - cpuProces;
        cpuGui = CpuMs(RUSAGE_THREAD) - cpuGui;
        const Stroj ted = StrojMs();
        stroj = {ted.busy - stroj.busy, ted.steal - stroj.steal};
        dotazy = DotazyNaFrontu.load() - dotazy;
        pozadavky = PocetPozadavku() - pozadavky;
    }
    double Sekund() const { return (po - od) / 1000.0; }
};

// ---- output ----

std::string Cislo(double x, int mist = 2)
{
    if (std::isnan(x))
        return "–";
    char t[32];
    std::snprintf(t, sizeof t, "%.*f", mist, x);
    return t;
}

void RadekRozdeleni(const char* co, const Rozdeleni& r, const std::string& cil,
                    const std::string& verdikt)
{
    std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s |\n", co, r.n, Cislo(r.min).c_str(),
                Cislo(r.median).c_str(), Cislo(r.p99).c_str(), Cislo(r.max).c_str(), cil.c_str(),
                verdikt.c_str());
}

const char* Splneno(bool ano)
{
    return ano ? "met" : "**missed**";
}

void HlavickaRozdeleni(const char* nadpis)
{
    std::printf("\n%s\n\n", nadpis);
    std::printf("| ms | n | min | median | p99 | max | goal | |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
}

// A period within `tolerance` of `interval`, judged on min, median and p99 (max is shown).
std::string Kolem(const Rozdeleni& r, double interval, double tolerance)
{
    const bool ok = r.n > 0 && r.min >= interval - tolerance && r.p99 <= interval + tolerance;
    std::string s = Splneno(ok);
    if (ok && r.max > interval + tolerance)
        s += " (max over)";
    return s;
}

// ---- the runs ----

struct Volby
{
    double sekund = 30;
    std::vector<unsigned> latence = {1, 16};
    int startu = 5;
    bool startJednou = false;
};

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

bool JeZachyceni(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_1 && p.adresa == ADRESA_ZACHYCENI;
}
bool JeXDIN(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_CTENI_1 && p.adresa == ADRESA_XDIN;
}
bool JeDIN(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_CTENI_8 && p.adresa == ADRESA_DOUT;
}
bool JeDOUT(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_1 && p.adresa == ADRESA_DOUT;
}
bool JeAOUT0(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_2 && p.adresa == ADRESA_AOUT0;
}

// Times of the walking-bit steps: DOUT writes that carry a new pattern.
std::vector<double> Kroky(const std::vector<Pozadavek>& z, double od, double po)
{
    std::vector<double> t;
    int posledni = -1;
    for (const Pozadavek& p : z)
        if (p.ms >= od && p.ms < po && JeDOUT(p))
        {
            if (p.data != posledni)
                t.push_back(p.ms);
            posledni = p.data;
        }
    return t;
}

struct CpuRadek
{
    std::string stav;
    Usek u;
};
std::vector<CpuRadek> CpuRadky;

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
        okno.GroupBox150->setVisible(viditelny);
        Bezet(50); // the switch's own repaint falls outside the block
        const int pred = okno.Graf150->Prekresleno();
        Usek u;
        u.Zacit();
        Bezet(blok);
        u.Skoncit();
        t.prekresleni += okno.Graf150->Prekresleno() - pred;
        for (const double d : Intervaly(Casy(Kopie(), u.od, u.po, &JeZachyceni)))
            t.perioda.push_back(d);
        for (const double d : TrvaniPredani(&ZobrazAIN, u.od, u.po))
            t.predani.push_back(d);
        t.cpuGui += u.cpuGui;
        t.sekund += u.Sekund();
    }
    okno.GroupBox150->setVisible(true);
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

void Latence(sim::Simulator& simulator, unsigned latence, const Volby& v, bool prvni)
{
    simulator.setLatencyMs(latence);
    Bezet(200);
    TForm1& okno = *Form1;
    std::printf("\n## Worker, reply latency %u ms (%g s per period row)\n", latence, v.sekund);

    if (prvni)
    {
        Usek klid;
        klid.Zacit();
        Bezet(v.sekund * 1000.0);
        klid.Skoncit();
        CpuRadky.push_back({"connected, idle", klid});
    }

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
    CpuRadky.push_back({"measuring AIN, " + std::to_string(latence) + " ms latency", ain});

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
            CpuRadky.push_back({std::string("measuring AIN, ") + w.nazev, w.u});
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
    CpuRadky.push_back({"polling XDIN" + l, xdin});
    CpuRadky.push_back({"polling DIN" + l, din});
    CpuRadky.push_back({"walking-bit test" + l, krok});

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

void TiskCpu()
{
    std::printf("\n## CPU (user + system, share of one core; the last two columns: other "
                "programs on the machine and time stolen by the hypervisor meanwhile)\n\n");
    std::printf("| state | s | process | GUI thread | other threads (worker, Qt) | requests/s | "
                "queue polls per request | goal | | other programs | stolen |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CpuRadek& r : CpuRadky)
    {
        const double s = r.u.Sekund();
        const double proces = r.u.cpuProces / 10.0 / s;
        const double gui = r.u.cpuGui / 10.0 / s;
        const bool klid = r.stav == "connected, idle";
        const double jini = std::max(0.0, r.u.stroj.busy - r.u.cpuProces) / 10.0 / s;
        const double ukradeno = r.u.stroj.steal / 10.0 / s;
        std::printf(
            "| %s | %.1f | %s %% | %s %% | %s %% | %s | %s | %s | %s | %s %% | %s %% |\n",
            r.stav.c_str(), s, Cislo(proces).c_str(), Cislo(gui).c_str(),
            Cislo(proces - gui).c_str(), Cislo(static_cast<double>(r.u.pozadavky) / s, 1).c_str(),
            r.u.pozadavky
                ? Cislo(static_cast<double>(r.u.dotazy) / static_cast<double>(r.u.pozadavky), 0)
                      .c_str()
                : "–",
            klid ? "≤ 2 %" : "", klid ? Splneno(proces <= 2.0) : "", Cislo(jini, 1).c_str(),
            Cislo(ukradeno, 1).c_str());
    }
}

// One start of the window in a fresh process: milliseconds to FormCreate's return (the first
// search in the status line) and to the first paint of the status line after show().
int StartJednou(int argc, char** argv)
{
    QApplication aplikace(argc, argv);
    sim::Simulator simulator;
    simulator.loadDemoSet();
    simulator.setRecording(false);
    simulator.setLatencyMs(1);
    sim::install(simulator);
    {
        struct Sledovani : QObject
        {
            bool namalovano = false;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    namalovano = true;
                return false;
            }
        } sledovani;
        const double t0 = Ted();
        TForm1 okno;
        okno.FormCreate();
        const double t1 = Ted();
        okno.StatusPanel0->installEventFilter(&sledovani);
        okno.show();
        while (!sledovani.namalovano && Ted() - t1 < 5000)
            QApplication::processEvents();
        const double t2 = Ted();
        std::printf("%.3f %.3f %s\n", t1 - t0, t2 - t0, okno.StatusText().toUtf8().constData());
    }
    sim::uninstall();
    return 0;
}

// This program's own file, for starting it afresh.
std::string Program;

void Starty(int pocet)
{
    std::vector<double> vytvoreni, namalovani;
    std::string status;
    for (int i = 0; i < pocet; ++i)
    {
        FILE* p = popen(("'" + Program + "' --startup-once 2>/dev/null").c_str(), "r");
        if (p == nullptr)
            return;
        double a = 0, b = 0;
        char text[256] = {};
        if (std::fscanf(p, "%lf %lf %255[^\n]", &a, &b, text) >= 2)
        {
            vytvoreni.push_back(a);
            namalovani.push_back(b);
            status = text;
        }
        pclose(p);
    }
    HlavickaRozdeleni(
        ("\n## Start-up of the window, fresh process each (status line: \"" + status + "\")")
            .c_str());
    RadekRozdeleni("construction to FormCreate's return (first search shown)", Spocitat(vytvoreni),
                   "", "");
    RadekRozdeleni("construction to the status line's first paint", Spocitat(namalovani), "", "");
}

} // namespace

int main(int argc, char** argv)
{
    const Volby v = Parsovat(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (v.startJednou)
        return StartJednou(argc, argv);

    Pozadavky.reserve(1u << 20);
    Predana.reserve(1u << 18);
    QApplication aplikace(argc, argv);

    if (v.startu > 0)
    {
        Program = QCoreApplication::applicationFilePath().toStdString();
        Starty(v.startu);
    }

    // One module, its outputs looped back, steady inputs (no live sources to evaluate).
    sim::Simulator simulator;
    sim::ModuleSpec m;
    m.aoutLoopback = true;
    for (std::size_t k = 0; k < m.ainVolts.size(); ++k)
        m.ainVolts[k] = 0.5 * static_cast<double>(k) - 3.0;
    simulator.addModule(m);
    simulator.setRecording(false);
    sim::install(simulator);
    Tabulka = sim::Simulator::api();
    Tabulka.Write = &ZaznamenanyWrite;
    Tabulka.GetQueueStatus = &PocitanyGetQueueStatus;
    D2XX = &Tabulka;
    Predani = &MerenePredani;

    int vysledek = 0;
    {
        TForm1 okno;
        okno.FormCreate();
        okno.show();
        Bezet(200);
        okno.Button2->click();
        if (!Pripojeno)
        {
            std::fprintf(stderr, "connect failed: %s\n", okno.StatusText().toUtf8().constData());
            vysledek = 1;
        }
        else
        {
            bool prvni = true;
            for (const unsigned l : v.latence)
            {
                Latence(simulator, l, v, prvni);
                prvni = false;
            }
            TiskCpu();
            okno.Button2->click();
        }
        if (!simulator.overlaps().empty())
        {
            std::fprintf(stderr, "the simulator saw overlapping exchanges\n");
            vysledek = 1;
        }
    }
    sim::uninstall();
    return vysledek;
}
