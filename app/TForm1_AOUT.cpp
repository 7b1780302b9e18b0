// Analog-output panel: typed voltages and presets, handed to the worker as DAC codes.
#include "app/AOUT.h"
#include "app/TForm1.h"
#include "app/Unit1.h"

#include <QLineEdit>

namespace
{

std::atomic<std::uint16_t>& Kod(int vystup)
{
    return vystup == 0 ? KodAOUT0 : KodAOUT1;
}

std::atomic<bool>& Pozadavek(int vystup)
{
    return vystup == 0 ? PozadavekAOUT0 : PozadavekAOUT1;
}

} // namespace

void TForm1::AOUTZapsatClick(int vystup)
{
    Status(vystup == 0 ? QStringLiteral(" Probíhá zápis na AOUT0 ...")
                       : QStringLiteral("Probíhá zápis na AOUT1 ..."),
           true);
    std::uint16_t kod = 0;
    const int r = AOUT_Prevod((vystup == 0 ? Edit120 : Edit121)->text(), vystup, kod);
    if (r != AOUT_OK)
    {
        if (vystup == 1)
            Status(QStringLiteral("Chyba hodnoty AOUT1 (číslo -10.0 až +10.0V)"));
        else if (r == AOUT_NEPREVEDENO)
            Status(QStringLiteral("Chyba hodnoty AOUT0 (číslo -10.0V až +10.0V)"));
        else
            Status(QStringLiteral("Chyba hodnoty AOUT0 (číslo -10.0 až +10.0V)"));
        return;
    }
    // The code goes first: the worker reads it only after it has seen and cleared the flag.
    Kod(vystup) = kod;
    Pozadavek(vystup) = true;
    Status(QStringLiteral("Zapsáno"));
}

void TForm1::AOUTPresetClick(int vystup, int preset)
{
    Status(vystup == 0 ? QStringLiteral("Probíhá zápis na AOUT0 ...")
                       : QStringLiteral("Probíhá zápis na AOUT1 ..."),
           true);
    Kod(vystup) = AOUT_PRESETY[preset];
    Pozadavek(vystup) = true;
    Status(QStringLiteral("Zapsáno"));
}
