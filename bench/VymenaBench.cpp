// Cost of the protocol code against the in-process simulator with zero reply latency.
//
// Exchanges: each one through the link code, beside a baseline that moves the same bytes through
// the same simulator calls with no protocol work on our side (a prebuilt request written, the
// queue polled until the reply is there and asked once more, the reply read and not checked).
// Every heap allocation of the process is counted; the simulator's own show in both columns.
//
// Scaling: the search among up to 64 FTDI devices, and the decoding of replies up to the size
// of the reply buffer.
//
// The simulator window's traffic ring: the same exchanges with the ring switched on, so that
// the cost of its records shows as the difference per exchange.
#include "app/KontrolovaneRegistry.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "sim/Simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

std::atomic<std::size_t> Alokace{0};

TSeznamModulu PrazdnySeznam()
{
    TSeznamModulu seznam;
    seznam.Vymazat = [](void*) {};
    seznam.Pridat = [](void*, const std::string&) {};
    seznam.NastavitIndex = [](void*, int) {};
    return seznam;
}

// One module, found and connected, no reply latency, no request records.
struct Prostredi
{
    sim::Simulator simulator;
    Prostredi()
    {
        sim::ModuleSpec m;
        for (std::size_t i = 0; i < m.identification.size(); ++i)
            m.identification[i] = static_cast<std::uint8_t>('A' + i % 26);
        simulator.addModule(m);
        simulator.setRecording(false);
        sim::install(simulator);
        std::uint32_t pocet = 0;
        if (VORNLKX_Search(PrazdnySeznam(), pocet) != VORNLKX_OK || pocet != 1 ||
            VORNLKX_Open(0) != 0)
            std::abort();
    }
    ~Prostredi()
    {
        VORNLKX_Close();
        sim::uninstall();
    }
};

Prostredi& Sim()
{
    static Prostredi p;
    return p;
}

void PocitatAlokace(benchmark::State& state, std::size_t pred)
{
    state.counters["allocs/exchange"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
}

// The request frame that the link would build for `telo` with sequence byte 0x10.
std::vector<std::uint8_t> Ramec(const std::vector<std::uint8_t>& telo)
{
    std::vector<std::uint8_t> r = {0xFF, 0xF8, 0x10};
    unsigned c = 0x10;
    for (const auto b : telo)
    {
        r.push_back(b);
        c += b;
    }
    r.insert(r.end(), {0xF7, static_cast<std::uint8_t>(c & 0x0F),
                       static_cast<std::uint8_t>((c >> 4) & 0x0F), 0xF9, 0xFF});
    return r;
}

// The D2XX call pattern of one exchange of the link, with nothing else.
void PresunBajtu(const TD2XX& api, std::vector<std::uint8_t>& ramec, std::uint32_t ocekavano,
                 std::vector<std::uint8_t>& prijem)
{
    std::uint32_t n = 0;
    api.Write(HandleFTDI, ramec.data(), static_cast<std::uint32_t>(ramec.size()), &n);
    std::uint32_t fronta = 0;
    do
        api.GetQueueStatus(HandleFTDI, &fronta);
    while (fronta < ocekavano);
    // The link asks the queue once more before it reads; so does the baseline.
    api.GetQueueStatus(HandleFTDI, &fronta);
    api.Read(HandleFTDI, prijem.data(), fronta, &n);
    benchmark::DoNotOptimize(prijem.data());
}

void Zaklad(benchmark::State& state, std::vector<std::uint8_t> ramec, std::uint32_t odpoved)
{
    Sim();
    std::vector<std::uint8_t> prijem(odpoved);
    const TD2XX& api = *D2XX;
    const std::size_t pred = Alokace;
    for (auto _ : state)
        PresunBajtu(api, ramec, odpoved, prijem);
    PocitatAlokace(state, pred);
}

// ---- exchanges ----

void BM_Baseline_ZapisRegistru1(benchmark::State& state)
{
    Zaklad(state, Ramec({0x50, 0x10, 0x10, 0x0A, 0x05}), 6);
}

void BM_Baseline_CteniRegistru8(benchmark::State& state)
{
    Zaklad(state, Ramec({0x37, 0x10, 0x10}), 2 * 8 + 6);
}

void BM_Baseline_CteniFIFO12(benchmark::State& state)
{
    // Port 222 (0xDE), twelve bytes: the capture of four 24-bit channels.
    Zaklad(state, Ramec({0x2B, 0x1E, 0x1D}), 2 * 12 + 6);
}

void BM_Baseline_Identifikace(benchmark::State& state)
{
    Zaklad(state, Ramec({0xE1}), 2 * 128 + 6);
}

void BM_VORNLKX_WriteReg1(benchmark::State& state)
{
    Sim();
    std::array<std::uint8_t, 16> data{};
    data[0] = 0x5A;
    const std::size_t pred = Alokace;
    for (auto _ : state)
        if (VORNLKX_WriteReg(0, data, 1) != VORNLKX_OK)
            state.SkipWithError("write failed");
    PocitatAlokace(state, pred);
}

void BM_VORNLKX_ReadReg8(benchmark::State& state)
{
    Sim();
    std::array<std::uint8_t, 8> buffer{};
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        if (VORNLKX_ReadReg(0, buffer.data(), 8) != VORNLKX_OK)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    PocitatAlokace(state, pred);
}

// The worker's checked FIFO read, as its measuring pass calls it.
void BM_CteniFIFO12(benchmark::State& state)
{
    Sim();
    std::array<std::uint8_t, 16> buffer{};
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        if (CteniFIFO(222, buffer, 12) != REG_OK)
            state.SkipWithError("FIFO read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    PocitatAlokace(state, pred);
}

// The identification exchange into a string that already has room for the text.
void BM_RQ9_ReadIdentificationBajty(benchmark::State& state)
{
    Sim();
    std::string bajty;
    bajty.reserve(RQ9_DELKA_IDENTIFIKACE);
    std::string_view vysledek;
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        if (!RQ9_ReadIdentificationBajty(HandleFTDI, bajty, vysledek))
            state.SkipWithError("identification failed");
        benchmark::DoNotOptimize(bajty.data());
    }
    PocitatAlokace(state, pred);
}

// The same with the conversion to UTF-8 text that the connect shows.
void BM_RQ9_ReadIdentification(benchmark::State& state)
{
    Sim();
    std::string text;
    std::string_view vysledek;
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        if (!RQ9_ReadIdentification(HandleFTDI, text, vysledek))
            state.SkipWithError("identification failed");
        benchmark::DoNotOptimize(text.data());
    }
    PocitatAlokace(state, pred);
}

// ---- the traffic ring of the simulator window ----

// An exchange of the link with the simulator's traffic ring on; the ring is off again after.
template <typename Vymena> void SProvozem(benchmark::State& state, Vymena vymena)
{
    Prostredi& p = Sim();
    p.simulator.setTrafficLog(true);
    const std::size_t pred = Alokace;
    for (auto _ : state)
        if (!vymena())
            state.SkipWithError("exchange failed");
    PocitatAlokace(state, pred);
    p.simulator.setTrafficLog(false);
}

void BM_Provoz_WriteReg1(benchmark::State& state)
{
    std::array<std::uint8_t, 16> data{};
    data[0] = 0x5A;
    SProvozem(state, [&] { return VORNLKX_WriteReg(0, data, 1) == VORNLKX_OK; });
}

void BM_Provoz_ReadReg8(benchmark::State& state)
{
    std::array<std::uint8_t, 8> buffer{};
    SProvozem(state,
              [&]
              {
                  const bool ok = VORNLKX_ReadReg(0, buffer.data(), 8) == VORNLKX_OK;
                  benchmark::DoNotOptimize(buffer.data());
                  return ok;
              });
}

void BM_Provoz_CteniFIFO12(benchmark::State& state)
{
    std::array<std::uint8_t, 16> buffer{};
    SProvozem(state,
              [&]
              {
                  const bool ok = CteniFIFO(222, buffer, 12) == REG_OK;
                  benchmark::DoNotOptimize(buffer.data());
                  return ok;
              });
}

void BM_Provoz_Identifikace(benchmark::State& state)
{
    std::string bajty;
    bajty.reserve(RQ9_DELKA_IDENTIFIKACE);
    std::string_view vysledek;
    SProvozem(state, [&] { return RQ9_ReadIdentificationBajty(HandleFTDI, bajty, vysledek); });
}

// ---- search among many FTDI devices ----

// `moduly` modules (two devices each) spread among foreign FTDI devices, `celkem` devices in all.
void Osadit(sim::Simulator& s, int moduly, int celkem)
{
    s.setRecording(false);
    const int cizich = celkem - 2 * moduly;
    int pridano = 0;
    for (int i = 0; i < celkem;)
    {
        // A module every so often, the rest adapters and other FTDI devices.
        const bool modul = pridano < moduly && (cizich == 0 || i % (celkem / moduly) == 0);
        if (modul)
        {
            sim::ModuleSpec m;
            m.serial = std::to_string(310000 + pridano);
            m.description = pridano % 2 ? "VORN-7240" : "VORN-7241";
            s.addModule(m);
            ++pridano;
            i += 2;
        }
        else
        {
            s.addForeign({"FT" + std::to_string(40000 + i) + "A", "USB Serial Converter", 0});
            ++i;
        }
    }
}

// The search's D2XX calls (library version, device list, every device's details), nothing else.
void BM_Baseline_Search(benchmark::State& state)
{
    Sim();
    sim::Simulator s;
    Osadit(s, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    sim::install(s);
    const TD2XX& api = *D2XX;
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        std::uint32_t verze = 0, zarizeni = 0;
        api.GetLibraryVersion(&verze);
        api.CreateDeviceInfoList(&zarizeni);
        for (std::uint32_t k = 0; k < zarizeni; ++k)
        {
            std::uint32_t flags = 0, typ = 0, id = 0, loc = 0;
            char cislo[D2XX_DELKA_SERIOVEHO_CISLA];
            char popis[D2XX_DELKA_POPISU];
            TD2XX_Handle h = nullptr;
            api.GetDeviceInfoDetail(k, &flags, &typ, &id, &loc, cislo, popis, &h);
            benchmark::DoNotOptimize(cislo);
            benchmark::DoNotOptimize(popis);
        }
    }
    state.counters["allocs/search"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
    sim::install(Sim().simulator);
}

void BM_VORNLKX_Search(benchmark::State& state)
{
    Sim();
    const auto moduly = static_cast<int>(state.range(0));
    sim::Simulator s;
    Osadit(s, moduly, static_cast<int>(state.range(1)));
    sim::install(s);
    const TSeznamModulu seznam = PrazdnySeznam();
    const std::size_t pred = Alokace;
    std::uint32_t pocet = 0;
    for (auto _ : state)
    {
        if (VORNLKX_Search(seznam, pocet) != VORNLKX_OK ||
            pocet != static_cast<std::uint32_t>(moduly))
            state.SkipWithError("search failed");
    }
    state.counters["allocs/search"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
    // Back to the connected module of the exchange benchmarks.
    sim::install(Sim().simulator);
}

// ---- decoding of long replies ----

// A complete valid reply of `bajtu` bytes (even, at least 6) with sequence byte `sekvence`.
std::vector<std::uint8_t> Odpoved(std::size_t bajtu, std::uint8_t sekvence)
{
    std::vector<std::uint8_t> r(bajtu);
    r[0] = 0xFA;
    r[1] = sekvence;
    unsigned soucet = sekvence;
    for (std::size_t i = 2; i < bajtu - 4; ++i)
    {
        r[i] = static_cast<std::uint8_t>((i * 7) & 0x0F);
        soucet += r[i];
    }
    r[bajtu - 4] = 0xF7;
    r[bajtu - 3] = static_cast<std::uint8_t>(soucet & 0x0F);
    r[bajtu - 2] = static_cast<std::uint8_t>((soucet >> 4) & 0x0F);
    r[bajtu - 1] = 0xFB;
    return r;
}

// The module swallows the request and the prepared reply stands in the queue: the link waits
// for the count it expects (capped at 65535 by the frame's length field), so it never waits
// for more than is there.
void BM_RQ9_Command_Dekodovani(benchmark::State& state)
{
    Prostredi& p = Sim();
    const auto bajtu = static_cast<std::size_t>(state.range(0));
    std::array<std::vector<std::uint8_t>, 16> odpovedi;
    for (std::uint8_t s = 0; s < 16; ++s)
        odpovedi[s] = Odpoved(bajtu, static_cast<std::uint8_t>(RQ9_ZAKLAD_SEKVENCE + s));
    const std::uint8_t prikaz = RQ9_PRIKAZ_IDENTIFIKACE;
    std::string_view vysledek;
    // Room for the data of a reply that fills the whole reply buffer.
    std::vector<std::uint8_t> data(RQ9_VELIKOST_BUFFERU / 2);
    for (auto _ : state)
    {
        p.simulator.armFault(sim::Fault::NoReply);
        p.simulator.queueRaw(0, odpovedi[Sekvence & 0x0F]);
        std::uint32_t pocet = static_cast<std::uint32_t>((bajtu - 6) / 2);
        if (!RQ9_Command(HandleFTDI, &prikaz, 1, vysledek, pocet, data) || pocet != (bajtu - 6) / 2)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bajtu));
}

void BM_Baseline_Dekodovani(benchmark::State& state)
{
    Prostredi& p = Sim();
    const auto bajtu = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> odpoved = Odpoved(bajtu, RQ9_ZAKLAD_SEKVENCE);
    std::vector<std::uint8_t> ramec = Ramec({RQ9_PRIKAZ_IDENTIFIKACE});
    std::vector<std::uint8_t> prijem(bajtu);
    const TD2XX& api = *D2XX;
    const auto ocekavano = static_cast<std::uint32_t>(std::min<std::size_t>(bajtu, 0xFFFF));
    for (auto _ : state)
    {
        p.simulator.armFault(sim::Fault::NoReply);
        p.simulator.queueRaw(0, odpoved);
        PresunBajtu(api, ramec, ocekavano, prijem);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bajtu));
}

BENCHMARK(BM_Baseline_ZapisRegistru1);
BENCHMARK(BM_VORNLKX_WriteReg1);
BENCHMARK(BM_Baseline_CteniRegistru8);
BENCHMARK(BM_VORNLKX_ReadReg8);
BENCHMARK(BM_Baseline_CteniFIFO12);
BENCHMARK(BM_CteniFIFO12);
BENCHMARK(BM_Baseline_Identifikace);
BENCHMARK(BM_RQ9_ReadIdentificationBajty);
BENCHMARK(BM_RQ9_ReadIdentification);
BENCHMARK(BM_Provoz_WriteReg1);
BENCHMARK(BM_Provoz_ReadReg8);
BENCHMARK(BM_Provoz_CteniFIFO12);
BENCHMARK(BM_Provoz_Identifikace);

void SearchArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"modules", "devices"});
    for (const auto& [moduly, celkem] :
         {std::pair{0, 1}, {0, 64}, {1, 2}, {1, 64}, {8, 16}, {8, 64}, {16, 32}, {16, 64}})
        b->Args({moduly, celkem});
}
BENCHMARK(BM_Baseline_Search)->Apply(SearchArgs);
BENCHMARK(BM_VORNLKX_Search)->Apply(SearchArgs);

// 30 bytes: a FIFO read of 12; 262: the identification; up to the whole reply buffer.
void DecodingArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("bytes");
    for (const int bajtu : {30, 262, 4102, 32774, 104000})
        b->Arg(bajtu);
}
BENCHMARK(BM_Baseline_Dekodovani)->Apply(DecodingArgs);
BENCHMARK(BM_RQ9_Command_Dekodovani)->Apply(DecodingArgs);

} // namespace

// Counts every heap allocation of the process, so that an exchange that allocates shows up.
void* operator new(std::size_t n)
{
    ++Alokace;
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

// The median of the repetitions (or the single run) of each benchmark, by name.
struct Vysledek
{
    double ns = 0;
    std::map<std::string, double> citace;
};

// The usual console output, and the figures kept for the tables printed at the end.
class Tabulky : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Vysledek> vysledky;

    void ReportRuns(const std::vector<Run>& behy) override
    {
        for (const Run& r : behy)
        {
            if (r.error_occurred)
                continue;
            const bool agregat = r.run_type == Run::RT_Aggregate;
            if (agregat ? r.aggregate_name != "median" : r.repetitions > 1)
                continue;
            // CPU time: on a machine shared with other programs it is the steadier of the two,
            // and one benchmark thread does all the work, the simulator's included.
            Vysledek v;
            v.ns = r.GetAdjustedCPUTime() * NaNs(r.time_unit);
            for (const auto& [jmeno, c] : r.counters)
                v.citace[jmeno] = c.value;
            const std::string& a = r.run_name.args;
            vysledky[r.run_name.function_name + (a.empty() ? "" : "/" + a)] = v;
        }
        ConsoleReporter::ReportRuns(behy);
    }

private:
    static double NaNs(benchmark::TimeUnit u)
    {
        switch (u)
        {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }
};

const Vysledek* Najit(const Tabulky& t, const std::string& jmeno)
{
    const auto it = t.vysledky.find(jmeno);
    return it == t.vysledky.end() ? nullptr : &it->second;
}

double Citac(const Vysledek& v, const char* jmeno)
{
    const auto it = v.citace.find(jmeno);
    return it == v.citace.end() ? 0.0 : it->second;
}

void TiskVymen(const Tabulky& t)
{
    struct Radek
    {
        const char* co;
        const char* zaklad;
        const char* linka;
        bool cil;
    };
    static constexpr Radek radky[] = {
        {"register write, 1 byte", "BM_Baseline_ZapisRegistru1", "BM_VORNLKX_WriteReg1", true},
        {"register read, 8 bytes", "BM_Baseline_CteniRegistru8", "BM_VORNLKX_ReadReg8", true},
        {"FIFO read, 12 bytes (worker's CteniFIFO)", "BM_Baseline_CteniFIFO12", "BM_CteniFIFO12",
         true},
        {"identification, 262-byte reply", "BM_Baseline_Identifikace",
         "BM_RQ9_ReadIdentificationBajty", true},
        {"identification with its UTF-8 text (RQ9_ReadIdentification)", "BM_Baseline_Identifikace",
         "BM_RQ9_ReadIdentification", false},
    };
    std::printf("\n### Exchanges, zero reply latency (CPU ns, median)\n\n");
    std::printf("| exchange | baseline | link code | link − baseline | ratio | allocations per "
                "exchange, link − baseline | goal: ratio ≤ 2, no allocation | |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Radek& r : radky)
    {
        const Vysledek* z = Najit(t, r.zaklad);
        const Vysledek* l = Najit(t, r.linka);
        if (z == nullptr || l == nullptr)
            continue;
        const double pomer = l->ns / z->ns;
        const double az = Citac(*z, "allocs/exchange");
        const double al = Citac(*l, "allocs/exchange");
        // Rounded: the fractions are the simulator's occasional container growth, in both.
        const double navic = std::round(al - az) + 0.0;
        const bool splneno = pomer <= 2.0 && navic == 0.0;
        std::printf("| %s | %.0f | %.0f | %.0f | %.2f | %.2f − %.2f = %.0f | %s | %s |\n", r.co,
                    z->ns, l->ns, l->ns - z->ns, pomer, al, az, navic,
                    r.cil ? "applies" : "(the text, not the exchange)",
                    r.cil ? (splneno ? "met" : "**missed**") : "");
    }
}

void TiskProvozu(const Tabulky& t)
{
    struct Radek
    {
        const char* co;
        const char* bez;
        const char* s;
    };
    static constexpr Radek radky[] = {
        {"register write, 1 byte", "BM_VORNLKX_WriteReg1", "BM_Provoz_WriteReg1"},
        {"register read, 8 bytes", "BM_VORNLKX_ReadReg8", "BM_Provoz_ReadReg8"},
        {"FIFO read, 12 bytes", "BM_CteniFIFO12", "BM_Provoz_CteniFIFO12"},
        {"identification, 262-byte reply", "BM_RQ9_ReadIdentificationBajty",
         "BM_Provoz_Identifikace"},
    };
    std::printf("\n### Traffic ring of the simulator window (CPU ns, median)\n\n");
    std::printf("| exchange | ring off | ring on | cost of the ring | allocations per exchange, "
                "on − off |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Radek& r : radky)
    {
        const Vysledek* bez = Najit(t, r.bez);
        const Vysledek* s = Najit(t, r.s);
        if (bez == nullptr || s == nullptr)
            continue;
        std::printf("| %s | %.0f | %.0f | %+.0f | %.0f |\n", r.co, bez->ns, s->ns, s->ns - bez->ns,
                    std::round(Citac(*s, "allocs/exchange") - Citac(*bez, "allocs/exchange")) +
                        0.0);
    }
}

void TiskHledani(const Tabulky& t)
{
    std::printf("\n### Search among FTDI devices (CPU µs, median)\n\n");
    std::printf("| modules | FTDI devices | baseline (the D2XX calls alone) | VORNLKX_Search | "
                "search − baseline | allocations per search, search − baseline |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::vector<std::pair<std::pair<int, int>, std::string>> pripady;
    for (const auto& [jmeno, l] : t.vysledky)
    {
        const std::string predpona = "BM_VORNLKX_Search/";
        if (jmeno.rfind(predpona, 0) != 0)
            continue;
        const std::string args = jmeno.substr(predpona.size());
        int moduly = 0, zarizeni = 0;
        if (std::sscanf(args.c_str(), "modules:%d/devices:%d", &moduly, &zarizeni) == 2)
            pripady.push_back({{moduly, zarizeni}, args});
    }
    std::sort(pripady.begin(), pripady.end());
    for (const auto& [mz, args] : pripady)
    {
        const auto [moduly, zarizeni] = mz;
        const Vysledek* z = Najit(t, "BM_Baseline_Search/" + args);
        const Vysledek* lp = Najit(t, "BM_VORNLKX_Search/" + args);
        if (z == nullptr || lp == nullptr)
            continue;
        const Vysledek& l = *lp;
        std::printf("| %d | %d | %.2f | %.2f | %.2f | %.0f |\n", moduly, zarizeni, z->ns / 1000,
                    l.ns / 1000, (l.ns - z->ns) / 1000,
                    std::round(Citac(l, "allocs/search") - Citac(*z, "allocs/search")) + 0.0);
    }
}

void TiskDekodovani(const Tabulky& t)
{
    std::printf("\n### Reply decoding (CPU µs, median)\n\n");
    std::printf("| reply bytes | baseline (bytes moved) | RQ9_Command | link − baseline | "
                "ns per byte, link − baseline |\n");
    std::printf("|---|---|---|---|---|\n");
    std::vector<std::pair<int, std::string>> velikosti;
    for (const auto& [jmeno, l] : t.vysledky)
    {
        const std::string predpona = "BM_RQ9_Command_Dekodovani/bytes:";
        if (jmeno.rfind(predpona, 0) == 0)
            velikosti.emplace_back(std::stoi(jmeno.substr(predpona.size())),
                                   jmeno.substr(predpona.size()));
    }
    std::sort(velikosti.begin(), velikosti.end());
    for (const auto& [bajtu, text] : velikosti)
    {
        const Vysledek* z = Najit(t, "BM_Baseline_Dekodovani/bytes:" + text);
        const Vysledek* l = Najit(t, "BM_RQ9_Command_Dekodovani/bytes:" + text);
        if (z == nullptr || l == nullptr)
            continue;
        std::printf("| %d | %.2f | %.2f | %.2f | %.2f |\n", bajtu, z->ns / 1000, l->ns / 1000,
                    (l->ns - z->ns) / 1000, (l->ns - z->ns) / bajtu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Tabulky tabulky;
    benchmark::RunSpecifiedBenchmarks(&tabulky);
    benchmark::Shutdown();
    TiskVymen(tabulky);
    TiskProvozu(tabulky);
    TiskHledani(tabulky);
    TiskDekodovani(tabulky);
    return 0;
}
