#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>

namespace
{

inline constexpr std::uint8_t PRIKAZ_CTENI = 0x30;
inline constexpr std::uint8_t PRIKAZ_ZAPIS = 0x50;

} // namespace

std::array<std::uint8_t, VORNLKX_MAX_POCET_REGISTRU + 1> VORNLKX_Prijato;

int VORNLKX_WriteReg(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                     std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    std::array<std::uint8_t, 3 + 2 * VORNLKX_MAX_POCET_REGISTRU> telo{};
    std::size_t i = 0;
    telo[i++] = static_cast<std::uint8_t>(PRIKAZ_ZAPIS + pocet - 1);
    telo[i++] = static_cast<std::uint8_t>((adresa & 0x0F) + RQ9_ZAKLAD_SEKVENCE);
    telo[i++] = static_cast<std::uint8_t>((adresa >> 4) + RQ9_ZAKLAD_SEKVENCE);
    for (std::size_t j = 0; j < pocet; ++j)
    {
        telo[i++] = data[j] & 0x0F;
        telo[i++] = data[j] >> 4;
    }
    std::string_view vysledek;
    std::uint32_t odpoved = 0;
    if (!RQ9_Command(HandleFTDI, telo.data(), static_cast<std::uint16_t>(i), vysledek, odpoved, {}))
        return VORNLKX_CHYBA;
    return VORNLKX_OK;
}

int VORNLKX_ReadReg(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet)
{
    if (pocet == 0 || pocet > VORNLKX_MAX_POCET_REGISTRU)
        return VORNLKX_CHYBA;
    const std::array<std::uint8_t, 3> telo = {
        static_cast<std::uint8_t>(PRIKAZ_CTENI + pocet - 1),
        static_cast<std::uint8_t>((adresa & 0x0F) + RQ9_ZAKLAD_SEKVENCE),
        static_cast<std::uint8_t>((adresa >> 4) + RQ9_ZAKLAD_SEKVENCE),
    };
    const std::lock_guard zamek(RQ9_Zamek);
    std::string_view vysledek;
    std::uint32_t prijato = pocet;
    if (!RQ9_Command(HandleFTDI, telo.data(), telo.size(), vysledek, prijato, VORNLKX_Prijato))
        return VORNLKX_CHYBA;
    if (prijato == 0)
        return VORNLKX_CHYBA;
    // Bytes beyond those asked for are dropped; the caller's buffer holds `pocet`.
    std::copy_n(VORNLKX_Prijato.begin(), std::min<std::uint32_t>(prijato, pocet), buffer);
    return VORNLKX_OK;
}
