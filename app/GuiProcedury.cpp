#include "app/GuiProcedury.h"

#include "app/TForm1.h"
#include "app/Unit1.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

namespace
{

// The one waiting procedure. The worker fills it and waits for `Hotovo`; the GUI thread takes
// it, runs it and sets `Hotovo`. Standard primitives, so that thread checkers see the handshake.
std::mutex ZamekPredani;
std::condition_variable PredaniHotovo;
TGuiProcedura Cekajici = nullptr;
const char* CekajiciText = nullptr;
bool Hotovo = false;

// The text of the last failure report, kept for the disconnect that follows it; GUI thread only.
QString PosledniChyba;

} // namespace

std::atomic<TPredani> Predani{&Predani_Blokujici};

void GuiProcedury_Reset()
{
    PosledniChyba.clear();
    Predani = &Predani_Blokujici;
}

void Predani_Blokujici(TGuiProcedura procedura, const char* text)
{
    std::unique_lock zamek(ZamekPredani);
    Cekajici = procedura;
    CekajiciText = text;
    Hotovo = false;
    // Wake the GUI thread; FormClose serves the slot itself while it joins the worker.
    QMetaObject::invokeMethod(
        Form1, [] { Predani_Obslouzit(); }, Qt::QueuedConnection);
    PredaniHotovo.wait(zamek, [] { return Hotovo; });
}

void Predani_Prime(TGuiProcedura procedura, const char* text)
{
    procedura(text);
}

void Predani_Obslouzit()
{
    std::unique_lock zamek(ZamekPredani);
    if (Cekajici == nullptr)
        return;
    const TGuiProcedura procedura = Cekajici;
    const char* text = CekajiciText;
    Cekajici = nullptr;
    zamek.unlock();
    procedura(text);
    zamek.lock();
    Hotovo = true;
    PredaniHotovo.notify_all();
}

void HlaseniChyby(const char* text)
{
    PosledniChyba = QString::fromUtf8(text);
    Form1->Status(PosledniChyba, true);
    PozadavekOdpojeni = true;
}

void OdpojeniPoChybe(const char*)
{
    // A connect or disconnect since the failure has settled the request already.
    if (!PozadavekOdpojeni)
        return;
    // The failure's own text: a click handled since the report may have put "Zapsáno" or "OK"
    // into the status line meanwhile.
    const QString puvodni = PosledniChyba.isEmpty() ? Form1->StatusText() : PosledniChyba;
    PosledniChyba.clear();
    // A user's disconnect may have come first; there is then nothing to disconnect.
    if (Pripojeno)
        Form1->Odpojit();
    Form1->Status(puvodni + QStringLiteral(" - zařízení odpojeno"));
    PozadavekOdpojeni = false;
}

void RestartSelhal(const char*)
{
    Form1->Status(QStringLiteral("Chyba restartu modulu"), true);
}

void RestartHotov(const char*)
{
    // Only a module that is still connected is disconnected: after a user's disconnect just
    // before, this must not connect again.
    if (Pripojeno)
        Form1->Odpojit();
    Form1->Status(QStringLiteral("Modul restartován"), true);
}
