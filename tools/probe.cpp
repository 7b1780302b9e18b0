// Lists the attached modules and prints each one's identification: a quick check of the whole
// module stack from the command line.
#include "driver/M_VORN7240_LKX.h"
#include "link/D2XX.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#if defined(VORN_SIMULATOR)
#include "sim/Simulator.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Receives the module list that the search hands out through callbacks; `vybrana` stays -1 until a
// callback sets an index.
struct Seznam
{
    std::vector<std::string> polozky;
    int vybrana = -1;
};

// The lambdas capture nothing and get the list back through the `void*` context. That context is a
// plain pointer to `s`, so `s` must outlive every use of the returned structure.
TSeznamModulu NaSeznam(Seznam& s)
{
    TSeznamModulu r;
    r.Kontext = &s;
    r.Vymazat = [](void* k) { static_cast<Seznam*>(k)->polozky.clear(); };
    r.Pridat = [](void* k, const std::string& t) { static_cast<Seznam*>(k)->polozky.push_back(t); };
    r.NastavitIndex = [](void* k, int i) { static_cast<Seznam*>(k)->vybrana = i; };
    return r;
}

// Control characters of the identification are shown as dots so that the terminal stays sane.
std::string Tisknutelne(const std::string& s)
{
    std::string r;
    // The cast matters where `char` is signed: UTF-8 bytes from 0x80 up would compare as negative
    // and turn into dots. Only bytes below 0x20 are replaced, one dot for each.
    for (const char c : s)
        r.push_back(static_cast<unsigned char>(c) < 0x20 ? '.' : c);
    return r;
}

// Pads a UTF-8 title to `sirka` characters (printf counts bytes, not letters).
std::string Titulek(const std::string& s, std::size_t sirka = 40)
{
    std::size_t znaku = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "Výrobní číslo
    // modulu" is 24 bytes but 20 characters, so it gets 20 spaces.
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++znaku;
    // A title of `sirka` characters or more still gets one space; the test also keeps the unsigned
    // subtraction from wrapping.
    return s + std::string(znaku < sirka ? sirka - znaku : 1, ' ');
}

} // namespace

int main()
{
#if defined(VORN_SIMULATOR)
    sim::Simulator simulator;
    simulator.loadDemoSet();
    simulator.setRecording(false);
    sim::install(simulator);
#else
    if (!D2XX_NactiKnihovnu())
        std::fprintf(stderr, "The FTDI D2XX library could not be loaded.\n");
#endif

    Seznam seznam;
    std::uint32_t pocet = 0;
    const int r = VORNLKX_Search(NaSeznam(seznam), pocet);
    if (r != VORNLKX_OK)
    {
        std::printf("Chyba volání funkce knihovny FTDI.\n");
        return 1;
    }
    std::printf("D2XX library %s, %u module(s)\n", VORNLKX_Data.LibraryVersion.c_str(), pocet);
    if (pocet == 0)
        std::printf("Nenalezen USB modul\n");

    static const char* const nazvy[] = {
        "Typ modulu",
        "Výrobní číslo modulu",
        "Identifikace firmware mikropočítače",
        "Identifikace firmware FPGA",
        "Status FPGA",
        "Výrobní číslo 1. I/O desky",
        "Výrobní číslo 2. I/O desky",
        "Device Status",
    };
    int chyby = 0;
    // `i` indexes both the list filled by the search and `DiagData`, so the two must hold at least
    // `pocet` entries in the same order.
    for (std::uint32_t i = 0; i < pocet; ++i)
    {
        std::printf("\n[%u] %s (D2XX index %u)\n", i, seznam.polozky[i].c_str(),
                    VORNLKX_Data.DiagData[i].IndexFTDI);
        if (VORNLKX_Open(static_cast<int>(i)) != VORNLKX_OK)
        {
            std::printf("    Chyba připojení vybraného modulu\n");
            ++chyby;
            continue;
        }
        TVORNLKX_Info info;
        if (VORNLKX_ReadInfo(info) != VORNLKX_OK)
        {
            std::printf("    Chyba čtení identifikace zařízení\n");
            ++chyby;
            // The module was opened above, so it is closed here before the loop moves on to the
            // next one.
            VORNLKX_Close();
            continue;
        }
        // The order must match `nazvy`, since the loop below pairs the eight titles and values by
        // index.
        const std::string* hodnoty[] = {
            &info.TypoveOznaceni, &info.VyrobniCislo,    &info.Firmware,        &info.FPGA,
            &info.Status,         &info.VyrobniCisloIO1, &info.VyrobniCisloIO2, &info.DeviceStatus};
        std::printf("    %s%s\n", Titulek("Implementace").c_str(), info.ImplementaceRQ9.c_str());
        for (std::size_t k = 0; k < 8; ++k)
            std::printf("    %s[%s]\n", Titulek(nazvy[k]).c_str(),
                        Tisknutelne(*hodnoty[k]).c_str());
        std::printf("    %s%s\n", Titulek("RAM (generování + měření)").c_str(),
                    VORNLKX_RamText(info.DeviceStatus.substr(0, 2)).c_str());
        std::printf("    %s%s\n", Titulek("Driver").c_str(), VORNLKX_Data.DriverVersion.c_str());
        // XDIN is read only after the DIO read returned 0. If either fails, the line is left out
        // and `chyby` is unchanged.
        if (VORN7240_DIO_Cteni() == 0 && VORN7240_XDIN_Cteni() == 0)
            std::printf("    DOUT latch 0x%02X, DIN 0x%02X, XDIN0 %u\n",
                        VORN7240_Data.HodnotaDIO[0], VORN7240_Data.HodnotaDIO[1],
                        VORN7240_Data.HodnotaXDIN & 1u);
        VORNLKX_Close();
    }
#if defined(VORN_SIMULATOR)
    sim::uninstall();
#endif
    // Finding no modules also ends with 0; one module that fails to open or identify is enough for
    // 1.
    return chyby == 0 ? 0 : 1;
}
