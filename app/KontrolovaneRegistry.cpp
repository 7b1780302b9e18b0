#include "app/KontrolovaneRegistry.h"

#include "link/VORN_LKX.h"

namespace
{

inline constexpr unsigned MAX_POCET = 16;
inline constexpr unsigned POCET_REGISTRU = 256;

int Cteni(std::uint8_t prikaz, std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer,
          std::uint8_t pocet, std::uint32_t* prijato)
{
    TVORNLKX_Telo telo{};
    const std::uint16_t delka = VORNLKX_TeloCteni(prikaz, adresa, pocet, telo);
    std::uint32_t n = 0;
    const bool uspech = VORNLKX_Vymena(std::span(telo.data(), delka), pocet, buffer, n);
    if (prijato != nullptr)
        *prijato = n;
    return uspech ? REG_OK : REG_CHYBA_VYMENY;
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
    std::uint32_t prijato = 0;
    if (!VORNLKX_Vymena(std::span(telo.data(), delka), 0, {}, prijato))
        return REG_CHYBA_VYMENY;
    return REG_OK;
}

int CteniRegistru(std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    if (unsigned{adresa} + pocet > POCET_REGISTRU)
        return REG_CHYBA_ROZSAHU;
    return Cteni(VORNLKX_PRIKAZ_CTENI, adresa, buffer, pocet, nullptr);
}

int CteniFIFO(std::uint8_t port, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet,
              std::uint32_t* prijato)
{
    if (prijato != nullptr)
        *prijato = 0;
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    return Cteni(VORNLKX_PRIKAZ_FIFO, port, buffer, pocet, prijato);
}
