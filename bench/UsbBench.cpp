// The link over libftdi1 on an emulated FT2232H beside the in-process simulator: the exchange
// round trip, CPU used while a module sits open and idle, and start-up to the first device list.
//
// The emulation adds its own cost to every USB request (each usbdevfs request crosses a socket
// to umockdev's thread, and libusb polls an emulated file that is always ready), so the USB
// figures are an upper bound of the library's own work, not of a real chip's latency.
#include "link/D2XX_Ftdi.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "sim/Simulator.h"
#include "usb/EmulovanyCip.h"

#include <benchmark/benchmark.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

TSeznamModulu PrazdnySeznam()
{
    TSeznamModulu seznam;
    seznam.Vymazat = [](void*) {};
    seznam.Pridat = [](void*, const std::string&) {};
    seznam.NastavitIndex = [](void*, int) {};
    return seznam;
}

// One module, found and opened: through the simulator's own table, or through libftdi on an
// emulated chip with the simulator behind it.
struct Prostredi
{
    sim::Simulator simulator;
    std::unique_ptr<usbemu::EmulovanyCip> cip;
    std::uint32_t nalezeno = 0;

    explicit Prostredi(bool usb)
    {
        simulator.addModule(sim::ModuleSpec{});
        simulator.setRecording(false);
        sim::install(simulator);
        if (usb)
        {
            cip = std::make_unique<usbemu::EmulovanyCip>(simulator);
            D2XX_NactiFtdi();
        }
        RQ9_Reset();
        VORNLKX_Reset();
    }
    bool Pripojit()
    {
        return VORNLKX_Search(PrazdnySeznam(), nalezeno) == VORNLKX_OK && nalezeno == 1 &&
               VORNLKX_Open(0) == VORNLKX_OK;
    }
    ~Prostredi()
    {
        VORNLKX_Close();
        if (cip)
            D2XX_UvolnitFtdi();
        cip.reset();
        sim::uninstall();
    }
    Prostredi(const Prostredi&) = delete;
    Prostredi& operator=(const Prostredi&) = delete;
};

double CpuSekundy()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One hello (the shortest exchange) and one identification read (a reply of some 270 bytes).
void Vymena(benchmark::State& state, bool usb, bool identifikace)
{
    Prostredi p(usb);
    if (!p.Pripojit())
    {
        state.SkipWithError("no module");
        return;
    }
    std::string text;
    std::string_view vysledek;
    for (auto _ : state)
    {
        const bool ok = identifikace ? RQ9_ReadIdentification(HandleFTDI, text, vysledek)
                                     : RQ9_Hello(HandleFTDI, vysledek);
        if (!ok)
        {
            state.SkipWithError(std::string(vysledek).c_str());
            break;
        }
    }
}
void BM_HelloSimulator(benchmark::State& s)
{
    Vymena(s, false, false);
}
void BM_HelloUsb(benchmark::State& s)
{
    Vymena(s, true, false);
}
void BM_IdentifikaceSimulator(benchmark::State& s)
{
    Vymena(s, false, true);
}
void BM_IdentifikaceUsb(benchmark::State& s)
{
    Vymena(s, true, true);
}
BENCHMARK(BM_HelloSimulator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelloUsb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdentifikaceSimulator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdentifikaceUsb)->Unit(benchmark::kMicrosecond);

// CPU of the whole process while a module is open and nothing is exchanged: libftdi has no
// thread of its own, so nothing should run.
void Klid(benchmark::State& state, bool usb)
{
    Prostredi p(usb);
    if (!p.Pripojit())
    {
        state.SkipWithError("no module");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        const double c0 = CpuSekundy();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSekundy() - c0;
    }
    state.counters["cpu_%_idle"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}
void BM_KlidSimulator(benchmark::State& s)
{
    Klid(s, false);
}
void BM_KlidUsb(benchmark::State& s)
{
    Klid(s, true);
}
BENCHMARK(BM_KlidSimulator)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlidUsb)->Iterations(5)->Unit(benchmark::kMillisecond);

// From installing the provider to the first device list with the module in it (the emulated
// bus is built outside the timing).
void BM_StartDoSeznamuUsb(benchmark::State& state)
{
    sim::Simulator simulator;
    simulator.addModule(sim::ModuleSpec{});
    sim::makeCurrent(&simulator);
    usbemu::EmulovanyCip cip(simulator);
    for (auto _ : state)
    {
        VORNLKX_Reset();
        std::uint32_t n = 0;
        if (!D2XX_NactiFtdi() || VORNLKX_Search(PrazdnySeznam(), n) != VORNLKX_OK || n != 1)
        {
            state.SkipWithError("no module");
            break;
        }
        D2XX_UvolnitFtdi();
    }
    sim::makeCurrent(nullptr);
}
BENCHMARK(BM_StartDoSeznamuUsb)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The emulated chip needs umockdev's preload library; started without it, start again.
    if (!umockdev_in_mock_environment() && std::getenv("VORN_USB_PRELOAD_TRIED") == nullptr)
    {
        setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
        setenv("VORN_USB_PRELOAD_TRIED", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("starting again under umockdev");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
