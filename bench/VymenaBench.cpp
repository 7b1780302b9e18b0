// Cost of one exchange through the link code against the in-process simulator with zero reply
// latency, beside a baseline that moves the same bytes through the same simulator calls with
// no protocol work on our side (a prebuilt request, the reply read and not checked).
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "sim/Simulator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{

std::atomic<std::size_t> Alokace{0};

struct Prostredi
{
    sim::Simulator simulator;
    Prostredi()
    {
        sim::ModuleSpec m;
        simulator.addModule(m);
        simulator.setRecording(false);
        sim::install(simulator);
        std::vector<std::uint32_t> dummy;
        std::uint32_t pocet = 0;
        TSeznamModulu seznam;
        seznam.Vymazat = [](void*) {};
        seznam.Pridat = [](void*, const std::string&) {};
        seznam.NastavitIndex = [](void*, int) {};
        if (VORNLKX_Search(seznam, pocet) != VORNLKX_OK || pocet != 1 || VORNLKX_Open(0) != 0)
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

// The request frame that the link would build for `telo` with sequence byte 0x10.
std::vector<std::uint8_t> Ramec(std::vector<std::uint8_t> telo)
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

void Zaklad(benchmark::State& state, std::vector<std::uint8_t> ramec, std::uint32_t odpoved)
{
    Sim();
    std::vector<std::uint8_t> prijem(odpoved);
    const TD2XX& api = *D2XX;
    const std::size_t pred = Alokace;
    for (auto _ : state)
    {
        std::uint32_t n = 0;
        api.Write(HandleFTDI, ramec.data(), static_cast<std::uint32_t>(ramec.size()), &n);
        std::uint32_t fronta = 0;
        do
            api.GetQueueStatus(HandleFTDI, &fronta);
        while (fronta < odpoved);
        // The link asks the queue once more before it reads; so does the baseline.
        api.GetQueueStatus(HandleFTDI, &fronta);
        api.Read(HandleFTDI, prijem.data(), fronta, &n);
        benchmark::DoNotOptimize(prijem.data());
    }
    state.counters["allocs/exchange"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
}

void BM_Baseline_ZapisRegistru1(benchmark::State& state)
{
    Zaklad(state, Ramec({0x50, 0x10, 0x10, 0x0A, 0x05}), 6);
}

void BM_Baseline_CteniRegistru8(benchmark::State& state)
{
    Zaklad(state, Ramec({0x37, 0x10, 0x10}), 2 * 8 + 6);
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
    state.counters["allocs/exchange"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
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
    state.counters["allocs/exchange"] =
        benchmark::Counter(static_cast<double>(Alokace - pred), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Baseline_ZapisRegistru1);
BENCHMARK(BM_VORNLKX_WriteReg1);
BENCHMARK(BM_Baseline_CteniRegistru8);
BENCHMARK(BM_VORNLKX_ReadReg8);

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

BENCHMARK_MAIN();
