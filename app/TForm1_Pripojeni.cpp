// Connection panel: search, connect and disconnect, restart, and the identification grid.
#include "app/AutomatickyTest.h"
#include "app/DeviceStatus.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "driver/M_VORN7240_LKX.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

namespace
{

// Lets an exchange that the worker has under way finish before the link closes.
constexpr std::uint32_t PAUZA_ODPOJENI_MS = 100;
constexpr int RADKU_IDENTIFIKACE = 17;

} // namespace

TSeznamModulu TForm1::SeznamModulu()
{
    TSeznamModulu s;
    s.Kontext = ComboBox1;
    s.Vymazat = [](void* k) { static_cast<QComboBox*>(k)->clear(); };
    s.Pridat = [](void* k, const std::string& t)
    { static_cast<QComboBox*>(k)->addItem(QString::fromStdString(t)); };
    s.NastavitIndex = [](void* k, int i) { static_cast<QComboBox*>(k)->setCurrentIndex(i); };
    return s;
}

void TForm1::Button4Click()
{
    Status(QStringLiteral("Probíhá vyhledání USB modulů ..."), true);
    Button2->setEnabled(false);
    const int r = VORNLKX_Search(SeznamModulu(), PocetModulu);
    if (r != VORNLKX_OK)
    {
        Status(QStringLiteral("Chyba přístupu ke knihovně FTD2XX.dll"));
        return;
    }
    if (PocetModulu == 0)
    {
        Status(QStringLiteral("Nenalezen USB modul"));
        return;
    }
    Button2->setEnabled(true);
    Status(QStringLiteral("OK"));
}

void TForm1::Button2Click()
{
    if (Button2->text() == QStringLiteral("Připojit"))
        Pripojit();
    else
        Odpojit();
}

void TForm1::Pripojit()
{
    if (PocetModulu == 0)
        return;
    {
        // The worker stays off the link until the connect's own reads are done; a DOUT write
        // requested while disconnected goes out after them.
        const std::lock_guard zamek(ZamekPruchodu);
        if (VORNLKX_Open(ComboBox1->currentIndex()) != VORNLKX_OK)
        {
            Status(QStringLiteral("Chyba připojení vybraného modulu"));
            return;
        }
        Pripojeno = true;
        PozadavekOdpojeni = false;

        TVORNLKX_Info info;
        if (VORNLKX_ReadInfo(info) != VORNLKX_OK)
        {
            VORNLKX_Close();
            Pripojeno = false;
            Status(QStringLiteral("Chyba čtení identifikace zařízení"));
            return;
        }
        const std::string* pole[] = {
            &info.TypoveOznaceni, &info.VyrobniCislo,    &info.Firmware,        &info.FPGA,
            &info.Status,         &info.VyrobniCisloIO1, &info.VyrobniCisloIO2, &info.DeviceStatus};
        for (int r = 0; r < 8; ++r)
            StringGrid1->item(r, 1)->setText(QString::fromStdString(*pole[r]));
        const auto radky = DeviceStatus_Radky(QString::fromStdString(info.DeviceStatus));
        for (int r = 0; r < 9; ++r)
            StringGrid1->item(8 + r, 1)->setText(radky[r]);
        TestPripojen(info, ComboBox1->currentIndex());

        VzorDOUT = 0;
        if (VORN7240_DIO_Cteni() == 0)
            VzorDOUT = VORN7240_Data.HodnotaDIO[0];
        const std::uint8_t vzor = VzorDOUT;
        for (int n = 0; n < 8; ++n)
            CheckBoxy[n]->setChecked(((vzor >> n) & 1) != 0);
    }
    PovolitOvladani();
    Status(QStringLiteral("OK"));
    Button2->setText(QStringLiteral("Odpojit"));
}

void TForm1::Odpojit()
{
    Button100->setText(QStringLiteral("Start"));
    Button140->setText(QStringLiteral("Start"));
    for (auto* f : {&PozadavekStartAIN, &MereniAIN, &PozadavekAOUT0, &PozadavekAOUT1, &CteniXDIN})
        *f = false;
    Button400->setText(QStringLiteral("Start"));
    Button401->setText(QStringLiteral("Test"));
    for (auto* f : {&CteniDIN, &PozadavekDOUT, &TestDOUT})
        *f = false;
    // An automatic test under way stops before its next exchange; the wait for the pass lock
    // below lets it write the module's safe state first.
    PozadavekTestu = false;
    ZastavitTest = true;
    // A restart asked for just before belongs to this connection: left set, it would restart
    // the module unasked right after the next connect.
    PozadavekRestartu = false;
    PozadavekOdpojeni = false;
    Cas_Uspat(PAUZA_ODPOJENI_MS);
    {
        // An exchange still in flight ends before the link closes. From inside a hand-over the
        // worker has already let the lock go.
        const std::lock_guard zamek(ZamekPruchodu);
        VORNLKX_Close();
        Pripojeno = false;
    }
    for (int r = 0; r < RADKU_IDENTIFIKACE; ++r)
        StringGrid1->item(r, 1)->setText(QString());
    ZakazatOvladani();
    TestOdpojen();
    Status(QString());
    Button2->setText(QStringLiteral("Připojit"));
}

void TForm1::Button3Click()
{
    PozadavekRestartu = true;
    Status(QStringLiteral("Zařízení restartováno"));
}
