#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>
#include <array>

namespace
{

// Data bytes of the running register command; one spare byte lets a longer reply be seen as
// such. Guarded by the link lock; every exchange writes what it then reads.
std::array<std::uint8_t, VORNLKX_MAX_POCET_REGISTRU + 1> Prijato;

} // namespace

std::uint16_t VORNLKX_TeloCteni(std::uint8_t prikaz, std::uint8_t adresa, std::uint8_t pocet,
                                TVORNLKX_Telo& telo)
{
    telo[0] = static_cast<std::uint8_t>(prikaz + pocet - 1);
    telo[1] = static_cast<std::uint8_t>((adresa & 0x0F) + RQ9_ZAKLAD_SEKVENCE);
    telo[2] = static_cast<std::uint8_t>((adresa >> 4) + RQ9_ZAKLAD_SEKVENCE);
    return 3;
}

std::uint16_t VORNLKX_TeloZapisu(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                                 std::uint8_t pocet, TVORNLKX_Telo& telo)
{
    std::uint16_t i = VORNLKX_TeloCteni(VORNLKX_PRIKAZ_ZAPIS, adresa, pocet, telo);
    for (std::size_t j = 0; j < pocet; ++j)
    {
        telo[i++] = data[j] & 0x0F;
        telo[i++] = data[j] >> 4;
    }
    return i;
}

bool VORNLKX_Vymena(std::span<const std::uint8_t> telo, std::uint8_t ocekavano,
                    std::span<std::uint8_t> cil, std::uint32_t& prijato, std::string_view* vysledek)
{
    prijato = 0;
    std::string_view text = RQ9_TEXT_CHYBA_DRIVERU;
    if (vysledek != nullptr)
        *vysledek = text;
    // A body the link would refuse anyway; checked here so that its length fits the count.
    if (telo.size() > RQ9_MAX_DELKA_TELA)
        return false;
    const std::lock_guard zamek(RQ9_Zamek);
    std::uint32_t pocet = ocekavano;
    const bool ok = RQ9_Command(HandleFTDI, telo.data(), static_cast<std::uint16_t>(telo.size()),
                                text, pocet, Prijato);
    if (vysledek != nullptr)
        *vysledek = text;
    if (!ok)
        return false;
    std::copy_n(Prijato.begin(), std::min<std::size_t>(pocet, cil.size()), cil.begin());
    prijato = pocet;
    return true;
}

void VORNLKX_ZahoditPrijate()
{
    const std::lock_guard zamek(RQ9_Zamek);
    // The handle outlives a close; only an open channel A may be asked.
    if (!VORNLKX_Data.OtevrenoA)
        return;
    std::array<std::uint8_t, 4096> odpad{};
    // 64 rounds of 4 KiB: far more than any reply, and still a bound.
    for (int kolo = 0; kolo < 64; ++kolo)
    {
        std::uint32_t veFronte = 0;
        if (D2XX->GetQueueStatus(HandleFTDI, &veFronte) != D2XX_OK || veFronte == 0)
            return;
        std::uint32_t precteno = 0;
        const auto kolik =
            static_cast<std::uint32_t>(std::min<std::size_t>(veFronte, odpad.size()));
        if (D2XX->Read(HandleFTDI, odpad.data(), kolik, &precteno) != D2XX_OK || precteno == 0)
            return;
    }
}

int VORNLKX_WriteReg(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                     std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloZapisu(adresa, data, pocet, telo);
    std::uint32_t prijato = 0;
    if (!VORNLKX_Vymena(std::span(telo.data(), delka), 0, {}, prijato))
        return VORNLKX_CHYBA;
    return VORNLKX_OK;
}

int VORNLKX_ReadReg(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloCteni(VORNLKX_PRIKAZ_CTENI, adresa, pocet, telo);
    // Bytes beyond those asked for are dropped; the caller's buffer holds `pocet`.
    std::uint32_t prijato = 0;
    if (!VORNLKX_Vymena(std::span(telo.data(), delka), pocet, std::span(buffer, pocet), prijato))
        return VORNLKX_CHYBA;
    return prijato == 0 ? VORNLKX_CHYBA : VORNLKX_OK;
}
