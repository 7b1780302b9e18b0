#include "log/M_Log.h"

#include "platform/Cas.h"

#include <cstdio>
#include <ios>

TLog_Data Log_Data{};
std::mutex Log_Zamek;

namespace
{

void PripojDatumCas(std::string& radek, const TCas_DatumCas& dc)
{
    // Room for seven ints of any size, so the text is never cut.
    char text[96];
    const int delka =
        std::snprintf(text, sizeof text, "%d.%d.%04d %02d:%02d:%02d.%03d", dc.Den, dc.Mesic, dc.Rok,
                      dc.Hodina, dc.Minuta, dc.Sekunda, dc.Milisekunda);
    if (delka > 0)
    {
        radek.append(text, static_cast<std::size_t>(delka));
    }
}

void PripojCasovouZnacku(std::string& radek, std::int32_t typ)
{
    switch (typ)
    {
    case 0:
        radek += std::to_string(Cas_GetTickCount());
        break;
    case 2:
        PripojDatumCas(radek, Cas_NaUTC(Cas_GetSystemTime()));
        break;
    default:
        PripojDatumCas(radek, Cas_NaMistni(Cas_GetSystemTime()));
        break;
    }
}

// Seven characters, so that the columns after the level line up.
void PripojUroven(std::string& radek, std::uint32_t kategorie)
{
    const std::uint32_t uroven = kategorie & 0x0Fu;
    switch (uroven)
    {
    case 1:
        radek += "Error  ";
        break;
    case 2:
        radek += "Warning";
        break;
    case 4:
        radek += "Info   ";
        break;
    case 8:
        radek += "Detail ";
        break;
    default:
    {
        // A mixed or empty level shows its value; it is below 16, so the first digit is 0.
        static constexpr char hex[] = "0123456789ABCDEF";
        radek += '0';
        radek += hex[uroven];
        radek += "     ";
        break;
    }
    }
}

} // namespace

std::int32_t Log_Zapis(std::uint32_t kategorie, std::string_view zdroj, std::string_view zprava)
{
    // Logging is normally off: that case must cost no more than this one test.
    const std::uint32_t povoleno = Log_Data.CFG.Povoleno;
    if (povoleno == 0) [[likely]]
    {
        return 0;
    }
    if ((kategorie & ~povoleno) != 0)
    {
        return 0;
    }
    std::ostream* const fs = Log_Data.ID.FS;
    if (fs == nullptr)
    {
        return 1;
    }

    std::string radek;
    radek.reserve(32 + 7 + zdroj.size() + zprava.size() + 12);
    if (Log_Data.CFG.TypSouboru == 1)
    {
        PripojCasovouZnacku(radek, Log_Data.CFG.TypCasZnacky);
        radek += ';';
        PripojUroven(radek, kategorie);
        radek += ';';
        radek += zdroj;
        radek += ';';
        radek += zprava;
    }
    else
    {
        radek += '[';
        PripojCasovouZnacku(radek, Log_Data.CFG.TypCasZnacky);
        radek += "] - ";
        PripojUroven(radek, kategorie);
        radek += " - ";
        radek += zdroj;
        radek += " - ";
        radek += zprava;
    }
    radek += "\r\n";

    // The texts are UTF-8 already, so the bytes go out as they are.
    const std::lock_guard<std::mutex> zamek(Log_Zamek);
    fs->write(radek.data(), static_cast<std::streamsize>(radek.size()));
    if (fs->fail())
    {
        throw std::ios_base::failure("Log_Zapis: the line was not written whole");
    }
    return 0;
}
