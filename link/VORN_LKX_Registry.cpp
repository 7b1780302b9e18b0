#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>

std::array<std::uint8_t, VORNLKX_MAX_POCET_REGISTRU + 1> VORNLKX_Prijato;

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

int VORNLKX_WriteReg(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                     std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloZapisu(adresa, data, pocet, telo);
    std::string_view vysledek;
    std::uint32_t odpoved = 0;
    if (!RQ9_Command(HandleFTDI, telo.data(), delka, vysledek, odpoved, {}))
        return VORNLKX_CHYBA;
    return VORNLKX_OK;
}

int VORNLKX_ReadReg(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloCteni(VORNLKX_PRIKAZ_CTENI, adresa, pocet, telo);
    const std::lock_guard zamek(RQ9_Zamek);
    std::string_view vysledek;
    std::uint32_t prijato = pocet;
    if (!RQ9_Command(HandleFTDI, telo.data(), delka, vysledek, prijato, VORNLKX_Prijato))
        return VORNLKX_CHYBA;
    if (prijato == 0)
        return VORNLKX_CHYBA;
    // Bytes beyond those asked for are dropped; the caller's buffer holds `pocet`.
    std::copy_n(VORNLKX_Prijato.begin(), std::min<std::uint32_t>(prijato, pocet), buffer);
    return VORNLKX_OK;
}
