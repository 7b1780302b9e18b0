/*
 * Finds the modules among the D2XX devices, opens one of them and closes it again. A search fills
 * VORNLKX_Data and the window's list in step, and opening then takes a position in that record, so
 * a search has to come first. Search, open and close hold RQ9_Zamek throughout, because the record
 * and HandleFTDI are shared. OtevrenoA, not the handle's value, tells whether a connection exists.
 */
#include "link/FTDI_RQ9.h"
#include "link/Texty.h"
#include "link/VORN_LKX.h"

#include <cstdio>
#include <cstring>
#include <string_view>

TVORNLKX VORNLKX_Data;

void VORNLKX_Reset()
{
    const std::lock_guard zamek(RQ9_Zamek);
    VORNLKX_Data = TVORNLKX{};
}

namespace
{

// Modules are reached through channel A; their serial numbers run 300xxxxA .. 399xxxxA.
inline constexpr int PRVNI_RADA_MODULU = 300;
inline constexpr int POSLEDNI_RADA_MODULU = 399;

// RTS/CTS handshaking with the usual XON/XOFF characters.
inline constexpr std::uint8_t ZNAK_XON = 0x11;
inline constexpr std::uint8_t ZNAK_XOFF = 0x13;

// Accepts a number by its first three digits and its last letter: "312345A" gives 312 and passes,
// "212345A" and "312345B" do not. The length test comes first so that the loop can index three
// characters apart from the final letter.
bool JeModulKanalA(std::string_view cislo)
{
    if (cislo.size() < 4 || cislo.back() != 'A')
        return false;
    int rada = 0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (cislo[i] < '0' || cislo[i] > '9')
            return false;
        rada = rada * 10 + (cislo[i] - '0');
    }
    return rada >= PRVNI_RADA_MODULU && rada <= POSLEDNI_RADA_MODULU;
}

// A field of fixed size, up to its first NUL byte or its end.
std::string_view Pole(const char* pole, std::size_t velikost)
{
    const void* nul = std::memchr(pole, 0, velikost);
    return {pole, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - pole)
                                 : velikost};
}

// A text shorter than `pocet` becomes empty; without the test the unsigned subtraction would wrap
// round and keep the whole text.
std::string_view BezKonce(std::string_view s, std::size_t pocet)
{
    return s.substr(0, s.size() > pocet ? s.size() - pocet : 0);
}

// Backs out of an opening that failed after the handle was stored. HandleFTDI keeps its old value,
// so the cleared flag is what marks it as unusable.
void ZavritZarizeni()
{
    (void)D2XX->Close(HandleFTDI);
    VORNLKX_Data.OtevrenoA = false;
}

} // namespace

std::string VORNLKX_VerzeText(std::uint32_t slovo)
{
    // The top byte is ignored, and the longest result, "255.FF.FF", fits. For example 0x00100A05
    // becomes "16.0A.05".
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02X.%02X", static_cast<unsigned>((slovo >> 16) & 0xFF),
                  static_cast<unsigned>((slovo >> 8) & 0xFF), static_cast<unsigned>(slovo & 0xFF));
    return text;
}

int VORNLKX_Search(const TSeznamModulu& seznam, std::uint32_t& pocet)
{
    const std::lock_guard zamek(RQ9_Zamek);

    // An open connection is left as it is: it stays open and is closed by the next disconnect.
    TVORNLKX& d = VORNLKX_Data;
    for (std::size_t i = 0; i < VORNLKX_MAX_MODULU; ++i)
    {
        d.DiagData[i] = TDiagData{};
        d.TabulkaModulu[i].clear();
    }
    // Stays zero until the whole device list has been read, so after a failed search VORNLKX_Open
    // refuses every index.
    d.PocetZarizeni = 0;
    d.OtevrenoB = false;
    d.DriverVersion.clear();
    d.LibraryVersion.clear();
    seznam.Vymazat(seznam.Kontext);
    pocet = 0;

    // Building the texts or calling the window's list may throw; the caller gets a result code
    // instead of the exception.
    try
    {
        std::uint32_t verze = 0;
        if (D2XX->GetLibraryVersion(&verze) != D2XX_OK)
            return VORNLKX_CHYBA_KNIHOVNY;
        d.LibraryVersion = VORNLKX_VerzeText(verze);

        std::uint32_t zarizeni = 0;
        if (D2XX->CreateDeviceInfoList(&zarizeni) != D2XX_OK)
            return VORNLKX_CHYBA_KNIHOVNY;

        std::uint32_t nalezeno = 0;
        for (std::uint32_t k = 0; k < zarizeni && nalezeno < VORNLKX_MAX_MODULU; ++k)
        {
            std::uint32_t flags = 0, typ = 0, id = 0, loc = 0;
            char cislo[D2XX_DELKA_SERIOVEHO_CISLA] = {};
            char popis[D2XX_DELKA_POPISU] = {};
            TD2XX_Handle h = nullptr;
            if (D2XX->GetDeviceInfoDetail(k, &flags, &typ, &id, &loc, cislo, popis, &h) != D2XX_OK)
                return VORNLKX_CHYBA_KNIHOVNY;

            const std::string_view cisloBajty = Pole(cislo, sizeof cislo);
            if (!JeModulKanalA(cisloBajty))
                continue;
            const std::string_view popisBajty = Pole(popis, sizeof popis);

            TDiagData& e = d.DiagData[nalezeno];
            // The D2XX position is kept because skipped devices make the two numberings differ:
            // with modules at D2XX positions 0 and 2, the second is entry 1 here but must be
            // opened as 2.
            e.IndexFTDI = k;
            e.Description = Texty_ZKodoveStranky(popisBajty);
            e.SerialNumber = Texty_ZKodoveStranky(cisloBajty);
            e.Flags = flags;
            // "Modul A" with "312345A" is listed as "Modul  S/N 312345".
            d.TabulkaModulu[nalezeno] = Texty_ZKodoveStranky(BezKonce(popisBajty, 2)) + "  S/N " +
                                        Texty_ZKodoveStranky(BezKonce(cisloBajty, 1));
            seznam.Pridat(seznam.Kontext, d.TabulkaModulu[nalezeno]);
            seznam.NastavitIndex(seznam.Kontext, 0);
            ++nalezeno;
        }
        d.PocetZarizeni = nalezeno;
        pocet = nalezeno;
        return VORNLKX_OK;
    }
    catch (...)
    {
        return VORNLKX_CHYBA_KNIHOVNY;
    }
}

int VORNLKX_Open(int index)
{
    const std::lock_guard zamek(RQ9_Zamek);
    TVORNLKX& d = VORNLKX_Data;
    // Only modules of the last search can be opened.
    if (index < 0 || static_cast<std::uint32_t>(index) >= d.PocetZarizeni)
        return VORNLKX_CHYBA_OTEVRENI;

    // The previous connection is given up before the new one is tried, so a failed opening leaves
    // no module connected.
    if (d.OtevrenoA)
        (void)D2XX->Close(HandleFTDI);
    d.OtevrenoA = false;

    TD2XX_Handle h = D2XX_NEPLATNY_HANDLE;
    if (D2XX->Open(static_cast<int>(d.DiagData[index].IndexFTDI), &h) != D2XX_OK ||
        h == D2XX_NEPLATNY_HANDLE)
        return VORNLKX_CHYBA_OTEVRENI;
    // Replaced only after a successful open; the steps below already talk through it.
    HandleFTDI = h;

    std::uint32_t verze = 0;
    if (D2XX->GetDriverVersion(HandleFTDI, &verze) != D2XX_OK)
    {
        ZavritZarizeni();
        return VORNLKX_CHYBA_ZARIZENI;
    }
    d.DriverVersion = VORNLKX_VerzeText(verze);

    if (D2XX->SetFlowControl(HandleFTDI, D2XX_FLOW_RTS_CTS, ZNAK_XON, ZNAK_XOFF) != D2XX_OK)
    {
        ZavritZarizeni();
        return VORNLKX_CHYBA_ZARIZENI;
    }

    std::string_view vysledek;
    // Opening the FTDI device does not show that a module answers behind it. OtevrenoA is set only
    // after this greeting succeeds.
    if (!RQ9_Hello(HandleFTDI, vysledek))
    {
        ZavritZarizeni();
        return VORNLKX_CHYBA_ZARIZENI;
    }
    d.OtevrenoA = true;
    return VORNLKX_OK;
}

// May be called repeatedly: without an open channel it leaves D2XX alone and still reports
// success.
int VORNLKX_Close()
{
    const std::lock_guard zamek(RQ9_Zamek);
    if (VORNLKX_Data.OtevrenoA)
        (void)D2XX->Close(HandleFTDI);
    VORNLKX_Data.OtevrenoA = false;
    return VORNLKX_OK;
}

int VORNLKX_Restart()
{
    std::string_view vysledek;
    return RQ9_Restart(HandleFTDI, vysledek) ? VORNLKX_OK : VORNLKX_CHYBA;
}
