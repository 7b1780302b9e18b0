// Digital panels: XDIN and DIN polling, the DOUT check boxes and the walking-bit test.
#include "app/GuiProcedury.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "driver/M_VORN7240_LKX.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

namespace
{

// A Start/Stop button of a continuous mode: starting one disables every other test control.
void StartStop(QPushButton* tlacitko, std::atomic<bool>& rezim, void (*povolitSebe)(),
               const QString& start, bool vynulovatVzor)
{
    if (tlacitko->text() == start)
    {
        ZakazatOvladani();
        povolitSebe();
        if (vynulovatVzor)
            VzorDOUT = 0;
        rezim = true;
        tlacitko->setText(QStringLiteral("Stop"));
        return;
    }
    PovolitOvladani();
    rezim = false;
    tlacitko->setText(start);
}

QString Bit(unsigned hodnota, int bit)
{
    return (hodnota >> bit) & 1u ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void TForm1::Button140Click()
{
    StartStop(Button140, CteniXDIN, &PovolitXDIN, QStringLiteral("Start"), false);
}

void TForm1::Button400Click()
{
    StartStop(Button400, CteniDIN, &PovolitDIN, QStringLiteral("Start"), false);
}

void TForm1::Button401Click()
{
    StartStop(Button401, TestDOUT, &PovolitDOUT, QStringLiteral("Test"), true);
}

void TForm1::CheckBoxClick(int n)
{
    Status(QStringLiteral("Probíhá zápis na DOUT%1 ...").arg(n), true);
    const auto bit = static_cast<std::uint8_t>(1u << n);
    if (CheckBoxy[n]->isChecked())
        VzorDOUT.fetch_or(bit);
    else
        VzorDOUT.fetch_and(static_cast<std::uint8_t>(~bit));
    PozadavekDOUT = true;
    Status(QStringLiteral("Zapsáno"));
}

void ZobrazXDIN(const char*)
{
    Form1->StringGrid140->item(0, 1)->setText(Bit(VORN7240_Data.HodnotaXDIN, 0));
}

void ZobrazDIN(const char*)
{
    for (int n = 0; n < 8; ++n)
        Form1->StringGrid400->item(1, n)->setText(Bit(VORN7240_Data.HodnotaDIO[1], n));
}

void ZobrazTestDOUT(const char*)
{
    // The walking-bit step, made here on the GUI thread: a Stop (or a disconnect) handled
    // before this hand-over leaves the pattern, the boxes and the outputs as they were, and
    // the check boxes cannot change the pattern halfway through the step.
    if (!TestDOUT)
        return;
    auto vzor = static_cast<std::uint8_t>(VzorDOUT << 1); // the old bit 7 falls out
    if (vzor == 0)
        vzor = 1;
    VzorDOUT = vzor;
    PozadavekDOUT = true;
    for (int n = 0; n < 8; ++n)
        Form1->CheckBoxy[n]->setChecked(((vzor >> n) & 1) != 0);
}
