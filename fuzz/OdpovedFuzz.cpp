// Arbitrary bytes as the module's reply. First straight into the frame codec: whatever the
// reply, the envelope check answers with one of its texts, a reply it passes has the envelope it
// promises, and the decoding stays inside the place it is given. Then as the reply to one
// exchange of each command through the real link code, which must answer with a result and stay
// in bounds too.
#include "app/KontrolovaneRegistry.h"
#include "link/FTDI_RQ9.h"
#include "link/RQ9_Kodek.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

// What the envelope check promises of a reply it passes; a broken promise is a finding.
void Overit(bool podminka)
{
    if (!podminka)
        __builtin_trap();
}

void Kodek(std::span<const std::uint8_t> odpoved, std::uint8_t s, std::size_t misto)
{
    const std::string_view text = RQ9_KontrolaOdpovedi(odpoved, s);
    Overit(text == RQ9_TEXT_OK || text == RQ9_TEXT_CHYBA_HLAVICKY || text == RQ9_TEXT_CHYBA_DAT);
    if (text != RQ9_TEXT_OK)
        return;
    const std::size_t n = odpoved.size();
    Overit(n >= 6 && odpoved[0] == RQ9_ZACATEK_ODPOVEDI && odpoved[1] == s &&
           odpoved[n - 4] == RQ9_KONTROLNI_SOUCET && odpoved[n - 1] == RQ9_KONEC_ODPOVEDI);
    const std::span<const std::uint8_t> nibbly = RQ9_NibblyOdpovedi(odpoved);
    Overit(nibbly.size() == n - 6);
    Overit(std::find(nibbly.begin(), nibbly.end(), RQ9_ZNACKA_CHYBY) == nibbly.end());
    // Exactly `misto` bytes on the heap, so that a write past them is caught.
    const auto data = std::make_unique<std::uint8_t[]>(misto);
    const std::size_t bajtu = RQ9_DekodovatNibbly(nibbly, std::span(data.get(), misto));
    Overit(bajtu == std::min(nibbly.size() / 2, misto));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the command, the rest is the reply the module "sends".
    const std::uint8_t volba = data[0];
    std::vector<std::uint8_t> odpoved(data + 1, data + size);
    // Start the reply with the echo of the next sequence byte now and then, so that inputs get
    // past the envelope checks into the decoding.
    if ((volba & 0x80) != 0 && odpoved.size() >= 2)
        odpoved[1] = RQ9_BajtSekvence(Sekvence);

    Kodek(odpoved, RQ9_BajtSekvence(Sekvence), (volba >> 2) % 20);

    sim::Simulator& s = Modul();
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
    // An exchange takes every byte queued, so the queue is normally empty now. Only what is left
    // (a reply larger than the link takes) needs a fresh open; reopening for every input would
    // pile up the simulator's record of handles.
    std::uint32_t zbylo = 0;
    if (D2XX->GetQueueStatus(HandleFTDI, &zbylo) != D2XX_OK || zbylo != 0)
    {
        VORNLKX_Close();
        VORNLKX_Open(0);
    }
    return 0;
}
