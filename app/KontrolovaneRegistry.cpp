#include "app/KontrolovaneRegistry.h"

#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>

namespace
{

inline constexpr unsigned MAX_POCET = 16;
inline constexpr unsigned POCET_REGISTRU = 256;

// Decoded reply bytes; room to spare so that a longer reply is still taken and then cut to 16.
// Only the worker uses these commands, under the link lock.
std::array<std::uint8_t, 64> Prijato;

int Cteni(std::uint8_t prikaz, std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer,
          std::uint8_t pocet)
{
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloCteni(prikaz, adresa, pocet, telo);
    const std::lock_guard zamek(RQ9_Zamek);
    std::string_view vysledek;
    std::uint32_t prijato = pocet;
    if (!RQ9_Command(HandleFTDI, telo.data(), delka, vysledek, prijato, Prijato))
        return REG_CHYBA_VYMENY;
    std::copy_n(Prijato.begin(), std::min<std::uint32_t>(prijato, MAX_POCET), buffer.begin());
    return REG_OK;
}

} // namespace

int ZapisRegistru(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    if (unsigned{adresa} + pocet > POCET_REGISTRU)
        return REG_CHYBA_ROZSAHU;
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloZapisu(adresa, data, pocet, telo);
    std::string_view vysledek;
    std::uint32_t odpoved = 0;
    if (!RQ9_Command(HandleFTDI, telo.data(), delka, vysledek, odpoved, {}))
        return REG_CHYBA_VYMENY;
    return REG_OK;
}

int CteniRegistru(std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    if (unsigned{adresa} + pocet > POCET_REGISTRU)
        return REG_CHYBA_ROZSAHU;
    return Cteni(VORNLKX_PRIKAZ_CTENI, adresa, buffer, pocet);
}

int CteniFIFO(std::uint8_t port, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    return Cteni(VORNLKX_PRIKAZ_FIFO, port, buffer, pocet);
}
