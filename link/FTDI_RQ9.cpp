#include "link/FTDI_RQ9.h"

#include "link/Texty.h"
#include "platform/Cas.h"

#include <algorithm>
#include <array>

TD2XX_Handle HandleFTDI = nullptr;
std::uint8_t Sekvence = 0;
std::recursive_mutex RQ9_Zamek;
std::atomic<TRQ9_Pauza> RQ9_PauzaCekani{nullptr};

namespace
{

// Buffers of the exchange, reused by every exchange so that none allocates; guarded by
// RQ9_Zamek, since only one exchange runs at a time. Each exchange writes what it reads.
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU + 2> Ramec;                  // 0xFF, payload, 0xFF
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> Odpoved;                    // the reply as read
std::array<std::uint8_t, RQ9_MAX_DELKA_TELA + RQ9_REZIE_PAYLOADU> Payload; // built by RQ9_Command
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> Nibbly;          // data nibbles of a reply
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU / 2> DataPrikazu; // fixed commands' data
// Result text of the last command exchange; guarded by RQ9_Zamek.
std::string_view PosledniVysledek = RQ9_TEXT_OK;

} // namespace

void RQ9_Reset()
{
    const std::lock_guard zamek(RQ9_Zamek);
    HandleFTDI = nullptr;
    Sekvence = 0;
    PosledniVysledek = RQ9_TEXT_OK;
}

std::string_view RQ9_PosledniVysledek()
{
    const std::lock_guard zamek(RQ9_Zamek);
    return PosledniVysledek;
}

void RQ9_VymazatVysledek()
{
    const std::lock_guard zamek(RQ9_Zamek);
    PosledniVysledek = RQ9_TEXT_OK;
}

bool RQ9_WriteFrame(TD2XX_Handle handle, std::uint16_t delka, const std::uint8_t* payload,
                    std::string_view& vysledek)
{
    if (delka == 0)
    {
        vysledek = RQ9_TEXT_OK;
        return true;
    }
    // A 16-bit payload always fits the frame buffer.
    const auto delkaRamce =
        static_cast<std::uint32_t>(RQ9_SestavitRamec(std::span(payload, delka), Ramec));
    std::uint32_t zapsano = 0;
    const TD2XX_Status st = D2XX->Write(handle, Ramec.data(), delkaRamce, &zapsano);
    if (st != D2XX_OK || zapsano != delkaRamce)
    {
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }
    vysledek = RQ9_TEXT_OK;
    return true;
}

bool RQ9_Transfer(TD2XX_Handle handle, std::uint16_t delkaPayloadu, const std::uint8_t* payload,
                  std::string_view& vysledek, std::span<std::uint8_t> data, std::uint32_t& delka)
{
    if (!RQ9_WriteFrame(handle, delkaPayloadu, payload, vysledek))
        return false;

    // Busy poll without sleeping unless a pause is set: the reply is taken the moment its last
    // byte is queued. The elapsed time is an unsigned difference, so a wrap of the tick counter
    // does no harm.
    const std::uint32_t ocekavano = delka;
    const std::uint32_t t0 = Cas_GetTickCount();
    std::uint32_t veFronte = 0;
    for (;;)
    {
        if (D2XX->GetQueueStatus(handle, &veFronte) != D2XX_OK)
        {
            vysledek = RQ9_TEXT_CHYBA_DRIVERU;
            return false;
        }
        const std::uint32_t t = Cas_GetTickCount();
        if (veFronte >= ocekavano || t - t0 > RQ9_CEKANI_NA_ODPOVED_MS)
            break;
        if (const TRQ9_Pauza pauza = RQ9_PauzaCekani.load(std::memory_order_relaxed))
            pauza(t - t0);
    }
    if (veFronte == 0)
    {
        vysledek = RQ9_TEXT_TIMEOUT;
        return false;
    }

    // Take whatever is queued now; its status is not looked at, so a failed call leaves the
    // count of the wait.
    (void)D2XX->GetQueueStatus(handle, &veFronte);
    if (veFronte > Odpoved.size())
    {
        // More than the reply buffer holds can only come from a faulty module.
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }
    std::uint32_t precteno = 0;
    if (D2XX->Read(handle, Odpoved.data(), veFronte, &precteno) != D2XX_OK || precteno != veFronte)
    {
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }

    const std::span<const std::uint8_t> odpoved(Odpoved.data(), veFronte);
    const std::uint8_t sekvence = delkaPayloadu >= 2 ? payload[1] : 0;
    vysledek = RQ9_KontrolaOdpovedi(odpoved, sekvence);
    if (vysledek != RQ9_TEXT_OK)
        return false;

    const std::span<const std::uint8_t> nibbly = RQ9_NibblyOdpovedi(odpoved);
    const std::size_t ulozit = std::min(nibbly.size(), data.size());
    std::copy_n(nibbly.begin(), ulozit, data.begin());
    delka = static_cast<std::uint32_t>(ulozit);
    return true;
}

bool RQ9_Command(TD2XX_Handle handle, const std::uint8_t* telo, std::uint16_t delkaTela,
                 std::string_view& vysledek, std::uint32_t& pocet, std::span<std::uint8_t> data)
{
    if (delkaTela > RQ9_MAX_DELKA_TELA)
    {
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }
    const std::lock_guard zamek(RQ9_Zamek);
    const std::size_t delkaPayloadu =
        RQ9_SestavitPayload(RQ9_BajtSekvence(Sekvence), std::span(telo, delkaTela), Payload);

    // The counter advances before the request goes out, whatever the exchange then does.
    Sekvence = static_cast<std::uint8_t>((Sekvence + 1) & 0x0F);

    // The wait is for a 16-bit reply length, as in the frame's own counts.
    auto delka = static_cast<std::uint32_t>(
        std::min<std::size_t>(2 * std::size_t{pocet} + RQ9_REZIE_ODPOVEDI, 0xFFFF));
    if (!RQ9_Transfer(handle, static_cast<std::uint16_t>(delkaPayloadu), Payload.data(), vysledek,
                      Nibbly, delka))
    {
        PosledniVysledek = vysledek;
        return false;
    }

    pocet = static_cast<std::uint32_t>(RQ9_DekodovatNibbly(std::span(Nibbly.data(), delka), data));
    vysledek = RQ9_TEXT_OK;
    PosledniVysledek = vysledek;
    return true;
}

namespace
{

bool PevnyPrikaz(TD2XX_Handle handle, std::uint8_t prikaz, std::uint32_t& pocet,
                 std::string_view& vysledek)
{
    return RQ9_Command(handle, &prikaz, 1, vysledek, pocet, DataPrikazu);
}

} // namespace

bool RQ9_ReadImplementation(TD2XX_Handle handle, std::uint32_t& w0, std::uint32_t& w1,
                            std::uint32_t& w2, std::uint32_t& w3, std::string_view& vysledek)
{
    const std::lock_guard zamek(RQ9_Zamek);
    std::uint32_t pocet = RQ9_DELKA_IMPLEMENTACE;
    if (!PevnyPrikaz(handle, RQ9_PRIKAZ_IMPLEMENTACE, pocet, vysledek))
        return false;
    // Bytes that a short reply did not carry count as 0.
    std::array<std::uint8_t, RQ9_DELKA_IMPLEMENTACE> b{};
    std::copy_n(DataPrikazu.begin(), std::min<std::uint32_t>(pocet, b.size()), b.begin());
    auto slovo = [&b](std::size_t j)
    {
        return static_cast<std::uint32_t>(b[4 * j]) |
               static_cast<std::uint32_t>(b[4 * j + 1]) << 8 |
               static_cast<std::uint32_t>(b[4 * j + 2]) << 16 |
               static_cast<std::uint32_t>(b[4 * j + 3]) << 24;
    };
    w0 = slovo(0);
    w1 = slovo(1);
    w2 = slovo(2);
    w3 = slovo(3);
    return true;
}

bool RQ9_ReadIdentificationBajty(TD2XX_Handle handle, std::string& bajty,
                                 std::string_view& vysledek)
{
    const std::lock_guard zamek(RQ9_Zamek);
    std::uint32_t pocet = RQ9_DELKA_IDENTIFIKACE;
    if (!PevnyPrikaz(handle, RQ9_PRIKAZ_IDENTIFIKACE, pocet, vysledek))
        return false;
    bajty.assign(reinterpret_cast<const char*>(DataPrikazu.data()), pocet);
    return true;
}

bool RQ9_ReadIdentification(TD2XX_Handle handle, std::string& text, std::string_view& vysledek)
{
    std::string bajty;
    if (!RQ9_ReadIdentificationBajty(handle, bajty, vysledek))
        return false;
    text = Texty_ZBajtu(bajty);
    return true;
}

bool RQ9_Hello(TD2XX_Handle handle, std::string_view& vysledek)
{
    std::uint32_t pocet = 0;
    return PevnyPrikaz(handle, RQ9_PRIKAZ_HELLO, pocet, vysledek);
}

bool RQ9_Restart(TD2XX_Handle handle, std::string_view& vysledek)
{
    std::uint32_t pocet = 0;
    return PevnyPrikaz(handle, RQ9_PRIKAZ_RESTART, pocet, vysledek);
}
