#include "link/FTDI_RQ9.h"

#include "link/Texty.h"
#include "platform/Cas.h"

#include <algorithm>
#include <array>

TD2XX_Handle HandleFTDI = nullptr;
std::uint8_t Sekvence = 0;
std::recursive_mutex RQ9_Zamek;
std::string_view RQ9_PosledniVysledek = RQ9_TEXT_OK;
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU + 2> RQ9_Ramec;
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> RQ9_Odpoved;
std::array<std::uint8_t, RQ9_MAX_DELKA_TELA + 6> RQ9_Payload;
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> RQ9_Nibbly;
std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU / 2> RQ9_DataPrikazu;

namespace
{

std::uint8_t Soucet(const std::uint8_t* od, std::size_t pocet)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < pocet; ++i)
        s += od[i];
    return static_cast<std::uint8_t>(s);
}

// Checks the envelope of an n-byte reply to the request with sequence byte `sekvence`.
std::string_view KontrolaObalky(const std::uint8_t* r, std::size_t n, std::uint8_t sekvence)
{
    if (n < 6 || r[0] != RQ9_ZACATEK_ODPOVEDI || r[n - 1] != RQ9_KONEC_ODPOVEDI)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    if (r[1] != sekvence)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    if (r[n - 4] != RQ9_KONTROLNI_SOUCET)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    const auto prijaty = static_cast<std::uint8_t>(16u * r[n - 2] + r[n - 3]);
    if (prijaty != Soucet(r + 1, n - 5))
        return RQ9_TEXT_CHYBA_HLAVICKY;
    if (std::find(r + 1, r + n - 4, RQ9_ZNACKA_CHYBY) != r + n - 4)
        return RQ9_TEXT_CHYBA_DAT;
    return RQ9_TEXT_OK;
}

} // namespace

bool RQ9_WriteFrame(TD2XX_Handle handle, std::uint16_t delka, const std::uint8_t* payload,
                    std::string_view& vysledek)
{
    if (delka == 0)
    {
        vysledek = RQ9_TEXT_OK;
        return true;
    }
    RQ9_Ramec[0] = RQ9_ODDELOVAC;
    std::copy_n(payload, delka, RQ9_Ramec.begin() + 1);
    RQ9_Ramec[delka + 1u] = RQ9_ODDELOVAC;

    const std::uint32_t delkaRamce = delka + 2u;
    std::uint32_t zapsano = 0;
    const TD2XX_Status st = D2XX->Write(handle, RQ9_Ramec.data(), delkaRamce, &zapsano);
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

    // Busy poll without sleeping: the reply is taken the moment its last byte is queued. The
    // elapsed time is an unsigned difference, so a wrap of the tick counter does no harm.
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
    }
    if (veFronte == 0)
    {
        vysledek = RQ9_TEXT_TIMEOUT;
        return false;
    }

    // Take whatever is queued now; its status is not looked at, so a failed call leaves the
    // count of the wait.
    (void)D2XX->GetQueueStatus(handle, &veFronte);
    if (veFronte > RQ9_Odpoved.size())
    {
        // More than the reply buffer holds can only come from a faulty module.
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }
    std::uint32_t precteno = 0;
    if (D2XX->Read(handle, RQ9_Odpoved.data(), veFronte, &precteno) != D2XX_OK ||
        precteno != veFronte)
    {
        vysledek = RQ9_TEXT_CHYBA_DRIVERU;
        return false;
    }

    const std::uint8_t sekvence = delkaPayloadu >= 2 ? payload[1] : 0;
    const std::size_t n = veFronte;
    vysledek = KontrolaObalky(RQ9_Odpoved.data(), n, sekvence);
    if (vysledek != RQ9_TEXT_OK)
        return false;

    const std::size_t nibblu = n - 6;
    const std::size_t ulozit = std::min(nibblu, data.size());
    std::copy_n(RQ9_Odpoved.begin() + 2, ulozit, data.begin());
    delka = static_cast<std::uint32_t>(ulozit);
    return true;
}

bool RQ9_Command(TD2XX_Handle handle, const std::uint8_t* telo, std::uint16_t delkaTela,
                 std::string_view& vysledek, std::uint32_t& pocet, std::span<std::uint8_t> data)
{
    const std::lock_guard zamek(RQ9_Zamek);
    delkaTela = static_cast<std::uint16_t>(std::min<std::size_t>(delkaTela, RQ9_MAX_DELKA_TELA));

    const auto s = static_cast<std::uint8_t>(RQ9_ZAKLAD_SEKVENCE + (Sekvence & 0x0F));
    std::size_t i = 0;
    RQ9_Payload[i++] = RQ9_ZACATEK_DOTAZU;
    RQ9_Payload[i++] = s;
    std::copy_n(telo, delkaTela, RQ9_Payload.begin() + 2);
    i += delkaTela;
    const auto c = static_cast<std::uint8_t>(s + Soucet(telo, delkaTela));
    RQ9_Payload[i++] = RQ9_KONTROLNI_SOUCET;
    RQ9_Payload[i++] = c & 0x0F;
    RQ9_Payload[i++] = c >> 4;
    RQ9_Payload[i++] = RQ9_KONEC_DOTAZU;

    // The counter advances before the request goes out, whatever the exchange then does.
    Sekvence = static_cast<std::uint8_t>((Sekvence + 1) & 0x0F);

    std::uint32_t delka = std::min<std::uint32_t>(2 * pocet + 6, 0xFFFF);
    if (!RQ9_Transfer(handle, static_cast<std::uint16_t>(i), RQ9_Payload.data(), vysledek,
                      RQ9_Nibbly, delka))
    {
        RQ9_PosledniVysledek = vysledek;
        return false;
    }

    // Data byte j = 16 × nibble(2j + 1) + nibble(2j); an odd last nibble is dropped.
    const std::size_t bajtu = std::min<std::size_t>(delka / 2, data.size());
    for (std::size_t j = 0; j < bajtu; ++j)
        data[j] = static_cast<std::uint8_t>(16u * RQ9_Nibbly[2 * j + 1] + RQ9_Nibbly[2 * j]);
    pocet = static_cast<std::uint32_t>(bajtu);
    vysledek = RQ9_TEXT_OK;
    RQ9_PosledniVysledek = vysledek;
    return true;
}

namespace
{

bool PevnyPrikaz(TD2XX_Handle handle, std::uint8_t prikaz, std::uint32_t& pocet,
                 std::string_view& vysledek)
{
    return RQ9_Command(handle, &prikaz, 1, vysledek, pocet, RQ9_DataPrikazu);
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
    std::copy_n(RQ9_DataPrikazu.begin(), std::min<std::uint32_t>(pocet, b.size()), b.begin());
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
    bajty.assign(reinterpret_cast<const char*>(RQ9_DataPrikazu.data()), pocet);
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
