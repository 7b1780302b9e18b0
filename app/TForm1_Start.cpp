// Start-up, shutdown and the status line.
#include "app/AutomatickyTest.h"
#include "app/GuiProcedury.h"
#include "app/TForm1.h"
#include "app/THP_Thread.h"
#include "app/Unit1.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "module/DeviceStatus.h"
#include "platform/Cas.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

namespace
{

// Start-up waits this many rounds of yield-and-serve-events for the worker's start signal.
constexpr int START_CEKANI_KOLA = 1000;
// Flags cleared, then this long for the worker's pass to run dry.
constexpr std::uint32_t PAUZA_ZAVRENI_MS = 100;

// item() returns null for a cell that has no item, so this may be used only on grids whose cells
// are already filled with items.
void Text(QTableWidget* g, int radek, int sloupec, const QString& text)
{
    g->item(radek, sloupec)->setText(text);
}

} // namespace

// Only builds the window; the worker thread and the module search wait for FormCreate. Form1 is
// set first, so code reached while the controls are built can already go through it.
TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    Form1 = this;
    VytvoritOvladaci();
    // Beside the designed window: the trend below the XDIN group, and the fourth tab.
    VytvoritPrubeh();
    VytvoritTest();
}

TForm1::~TForm1()
{
    // Covers a form destroyed without a close event, so that the worker does not outlive it.
    if (!zavreno_)
        FormClose();
    // Cleared only if it still points here, so a newer form's pointer is kept.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::Status(const QString& text, bool hned)
{
    // The new text is normally painted when the event loop next runs. A caller about to block
    // passes hned to have it drawn at once.
    StatusPanel0->setText(text);
    if (hned)
        StatusBar1->repaint();
}

QString TForm1::StatusText() const
{
    return StatusPanel0->text();
}

void TForm1::FormCreate()
{
    // Paired with Cas_VratitRozliseni at the end of FormClose.
    Cas_ZvysitRozliseni();
    ZakazatOvladani();
    ComboBox1->setCurrentIndex(-1);

    static const char* const tituly[] = {
        "Typ modulu",
        "Výrobní číslo modulu",
        "Identifikace firmware mikropočítače",
        "Identifikace firmware FPGA",
        "Status FPGA",
        "Výrobní číslo 1. I/O desky",
        "Výrobní číslo 2. I/O desky",
        "Device Status",
    };
    for (int r = 0; r < 8; ++r)
        Text(StringGrid1, r, 0, QString::fromUtf8(tituly[r]));
    for (std::size_t i = 0; i < modul::kDeviceStatusTitles.size(); ++i)
        Text(StringGrid1, 8 + static_cast<int>(i), 0,
             QString::fromUtf8(modul::kDeviceStatusTitles[i]));

    Edit120->setText(QStringLiteral("0.0"));
    Edit121->setText(QStringLiteral("0.0"));

    // Column 0 is kept for the row names, so channel 0 sits in column 1.
    for (int c = 1; c <= 4; ++c)
        Text(StringGrid100, 0, c, QStringLiteral("AIN%1").arg(c - 1));
    Text(StringGrid100, 1, 0, QStringLiteral("HEX [d]"));
    Text(StringGrid100, 2, 0, QStringLiteral("FYZ [V]"));
    Text(StringGrid140, 0, 0, QStringLiteral("XDIN0"));
    Text(StringGrid140, 0, 1, QStringLiteral("0"));
    for (int n = 0; n < 8; ++n)
    {
        Text(StringGrid400, 0, n, QStringLiteral("DIN%1").arg(n));
        Text(StringGrid401, 0, n, QStringLiteral("DOUT%1").arg(n));
    }

    Unit1_Klid();

    Vlakno = new THP_Thread;
    // Must be cleared before start(); afterwards it could wipe out the signal the worker has just
    // given.
    Vlakno->Spusten = false;
    Vlakno->start();
    // The wait is bounded: if the signal does not come, start-up goes on to the search anyway.
    for (int i = 0; i < START_CEKANI_KOLA && !Vlakno->Spusten; ++i)
    {
        QThread::yieldCurrentThread();
        QApplication::processEvents();
    }

    const int r = VORNLKX_Search(SeznamModulu(), PocetModulu);
    // The library error is tested before the count, so a failed call is not reported as no device
    // found. Both cases disable "Připojit".
    if (r == VORNLKX_CHYBA_KNIHOVNY)
    {
        Button2->setEnabled(false);
        Status(QStringLiteral("Chyba volání funkce knihovny FTDI."));
    }
    else if (PocetModulu != 0)
    {
        Status(QStringLiteral("OK"));
    }
    else
    {
        Button2->setEnabled(false);
        Status(QStringLiteral("Nenalezeno žádné zařízení USB."));
    }
}

void TForm1::FormClose()
{
    // Both closeEvent and the destructor may come here; the shutdown runs once.
    if (zavreno_)
        return;
    zavreno_ = true;
    for (auto* f : {&PozadavekStartAIN, &MereniAIN, &PozadavekAOUT0, &PozadavekAOUT1, &CteniXDIN,
                    &CteniDIN, &PozadavekDOUT, &TestDOUT, &PozadavekRestartu, &PozadavekTestu})
        *f = false;
    ZastavitTest = true;
    PozadavekOdpojeni = false;
    Cas_Uspat(PAUZA_ZAVRENI_MS);

    if (Vlakno != nullptr)
    {
        // This only sets a flag that the worker must check, hence the join below.
        Vlakno->requestInterruption();
        // A worker waiting in a hand-over reaches its termination check only once the
        // procedure has run, so the procedures are served while the join waits.
        while (!Vlakno->wait(QDeadlineTimer(2)))
            Predani_Obslouzit();
        // A worker that was never started has nothing to hand back.
        while (Vlakno->isFinished() && Vlakno->Spusten &&
               !Vlakno->Skoncil.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
        // Reached only after the join, since deleting a QThread that still runs is fatal.
        delete Vlakno;
        Vlakno = nullptr;
    }
    // The link is closed last, when no worker is left to use it.
    VORNLKX_Close();
    Cas_VratitRozliseni();
}

void TForm1::Button1Click()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* udalost)
{
    // The shutdown finishes before the event is accepted, so closing may take a moment but is not
    // refused.
    FormClose();
    udalost->accept();
}
