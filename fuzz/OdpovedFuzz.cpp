// Arbitrary bytes as the module's reply to one exchange of each command, through the real link
// code: whatever the module sends, the link must answer with a result and stay in bounds.
#include "app/KontrolovaneRegistry.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

// A clock that moves on with every reading: a short reply ends its wait after a thousand polls
// instead of a real second.
std::atomic<std::uint32_t> Ted{0};
std::uint32_t Tick()
{
    return Ted.fetch_add(8);
}

sim::Simulator& Modul()
{
    static sim::Simulator* s = []
    {
        Cas_Zdroj = &Tick;
        auto* sim = new sim::Simulator;
        sim->addModule(sim::ModuleSpec{});
        sim->setRecording(false);
        sim::install(*sim);
        TSeznamModulu seznam;
        seznam.Vymazat = [](void*) {};
        seznam.Pridat = [](void*, const std::string&) {};
        seznam.NastavitIndex = [](void*, int) {};
        std::uint32_t pocet = 0;
        VORNLKX_Search(seznam, pocet);
        VORNLKX_Open(0);
        return sim;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    sim::Simulator& s = Modul();
    // Reopen so that nothing queued by the previous input is left over.
    VORNLKX_Close();
    VORNLKX_Open(0);

    // The first byte picks the command, the rest is the reply the module "sends".
    const std::uint8_t volba = data[0];
    std::vector<std::uint8_t> odpoved(data + 1, data + size);
    // Start the reply with the echo of the next sequence byte now and then, so that inputs get
    // past the envelope checks into the decoding.
    if ((volba & 0x80) != 0 && odpoved.size() >= 2)
        odpoved[1] = static_cast<std::uint8_t>(0x10 + Sekvence);
    s.armFault(sim::Fault::NoReply);
    s.queueRaw(0, odpoved);

    std::array<std::uint8_t, 16> buffer{};
    switch (volba & 0x03)
    {
    case 0:
        (void)CteniRegistru(0, buffer, static_cast<std::uint8_t>(1 + (volba >> 2) % 16));
        break;
    case 1:
        (void)CteniFIFO(222, buffer, static_cast<std::uint8_t>(1 + (volba >> 2) % 16));
        break;
    case 2:
    {
        std::string text;
        std::string_view vysledek;
        (void)RQ9_ReadIdentification(HandleFTDI, text, vysledek);
        break;
    }
    default:
    {
        TVORNLKX_Info info;
        (void)VORNLKX_ReadInfo(info);
        break;
    }
    }
    s.clearFaults();
    return 0;
}
