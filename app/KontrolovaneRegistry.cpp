/*
 * Checks a register command's count and range before handing it to the module layer, and folds
 * every failed exchange into one result code. The checks come first, so a refused command never
 * reaches that layer.
 */
#include "app/KontrolovaneRegistry.h"

#include "link/VORN_LKX.h"
#include "module/Registers.h"

#include <span>

namespace
{

inline constexpr unsigned MAX_POCET = 16;
inline constexpr unsigned POCET_REGISTRU = 256;

} // namespace

int ZapisRegistru(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    // The sum may equal 256: address 250 with 6 bytes ends at register 255, with 7 it is refused.
    if (unsigned{adresa} + pocet > POCET_REGISTRU)
        return REG_CHYBA_ROZSAHU;
    return modul::writeRegisters(adresa, std::span(data.data(), pocet)).ok() ? REG_OK
                                                                             : REG_CHYBA_VYMENY;
}

int CteniRegistru(std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet)
{
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    if (unsigned{adresa} + pocet > POCET_REGISTRU)
        return REG_CHYBA_ROZSAHU;
    return modul::readReply(VORNLKX_PRIKAZ_CTENI, adresa, pocet, buffer).ok() ? REG_OK
                                                                              : REG_CHYBA_VYMENY;
}

int CteniFIFO(std::uint8_t port, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet,
              std::uint32_t* prijato)
{
    // Zeroed before the checks, so a refused or failed read leaves 0 and not the caller's old
    // count.
    if (prijato != nullptr)
        *prijato = 0;
    if (pocet < 1 || pocet > MAX_POCET)
        return REG_CHYBA_POCTU;
    const modul::Result<std::uint32_t> r =
        modul::readReply(VORNLKX_PRIKAZ_FIFO, port, pocet, buffer);
    if (prijato != nullptr && r.ok())
        *prijato = *r.value;
    return r.ok() ? REG_OK : REG_CHYBA_VYMENY;
}
