/*
 * Asks the connected module who it is and prepares the answers for display. One exchange gives
 * four words that become a hexadecimal identifier, a second gives a run of bytes that is cut into
 * fixed-width texts. Both go through the shared HandleFTDI, so a connection must be open first.
 * The memory size lookup needs no link and works on the code text alone.
 */
#include "link/FTDI_RQ9.h"
#include "link/Texty.h"
#include "link/VORN_LKX.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace
{

inline constexpr std::size_t DELKA_POLE = 16;
// Shown for an I/O board whose serial number slot is empty, erased or blank.
inline constexpr std::string_view NEZNAMA_DESKA = "???             ";

bool PrazdnySlot(std::string_view kus)
{
    if (kus.empty())
        return true;
    const auto prvni = static_cast<unsigned char>(kus.front());
    return prvni == 0x00 || prvni == 0xFF || prvni == ' ';
}

} // namespace

// The fields are filled as the exchanges succeed: if the second one fails, ImplementaceRQ9 is
// already new while the other texts keep their former values.
int VORNLKX_ReadInfo(TVORNLKX_Info& info)
{
    std::string_view vysledek;
    std::uint32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    if (!RQ9_ReadImplementation(HandleFTDI, w0, w1, w2, w3, vysledek))
        return VORNLKX_CHYBA;
    char impl[40];
    // w3 goes first. Four groups of 8 digits and 3 dashes make 35 characters, which fit with the
    // terminating NUL.
    std::snprintf(impl, sizeof impl, "%08X-%08X-%08X-%08X", static_cast<unsigned>(w3),
                  static_cast<unsigned>(w2), static_cast<unsigned>(w1), static_cast<unsigned>(w0));
    info.ImplementaceRQ9 = impl;

    std::string bajty;
    if (!RQ9_ReadIdentificationBajty(HandleFTDI, bajty, vysledek))
        return VORNLKX_CHYBA;

    // Eight 16-character pieces, cut on the received bytes; a short text gives short or empty
    // pieces.
    const std::array<std::string*, 8> pole = {
        &info.TypoveOznaceni, &info.VyrobniCislo,    &info.Firmware,        &info.FPGA,
        &info.Status,         &info.VyrobniCisloIO1, &info.VyrobniCisloIO2, &info.DeviceStatus,
    };
    const std::string_view text = bajty;
    for (std::size_t i = 0; i < pole.size(); ++i)
    {
        const std::size_t od = i * DELKA_POLE;
        // substr throws when the start lies past the end, hence the test. A 20-byte text gives
        // pieces of 16 and 4 bytes, then empty ones.
        const std::string_view kus = od < text.size() ? text.substr(od, DELKA_POLE) : "";
        const bool deska = pole[i] == &info.VyrobniCisloIO1 || pole[i] == &info.VyrobniCisloIO2;
        *pole[i] = deska && PrazdnySlot(kus) ? std::string(NEZNAMA_DESKA) : Texty_ZBajtu(kus);
    }
    return VORNLKX_OK;
}

std::string VORNLKX_RamText(const std::string& kod)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> tabulka = {{
        {"11", "256 kB + 256 kB"},
        {"02", "0 kB + 512 kB"},
        {"20", "512 kB + 0 kB"},
        {"33", "1 MB + 1 MB"},
        {"04", "0 MB + 2 MB"},
        {"40", "2 MB + 0 MB"},
        {"44", "2 MB + 2 MB"},
        {"05", "0 MB + 4 MB"},
        {"50", "4 MB + 0 MB"},
    }};
    for (const auto& [k, text] : tabulka)
        if (kod == k)
            return std::string(text);
    return "???";
}
