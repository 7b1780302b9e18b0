// Screenshots of the window for the documentation: the tool on the simulated modules,
// connected, with live readings, one picture per tab.
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "sim/Simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

namespace
{

// Lets the window and the worker run for a while.
void Bezet(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Ulozit(TForm1& okno, int zalozka, const QString& soubor)
{
    okno.PageControl1->setCurrentIndex(zalozka);
    Bezet(300);
    const bool ok = okno.grab().save(soubor);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", soubor.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication aplikace(argc, argv);
    const QString adresar = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");

    sim::Simulator simulator;
    simulator.loadDemoSet();
    simulator.setRecording(false);
    simulator.setLatencyMs(1);
    sim::install(simulator);

    bool ok = true;
    {
        TForm1 okno;
        okno.FormCreate();
        okno.show();
        Bezet(200);
        okno.Button2->click(); // Připojit: the VORN-7241
        ok &= Ulozit(okno, 0, adresar + QStringLiteral("/okno-pripojeni.png"));

        okno.PageControl1->setCurrentIndex(1);
        okno.ButtonyAOUT[4]->click(); // AOUT0 +5V, looped back to AIN2
        okno.ButtonyAOUT[8]->click(); // AOUT1 -5V, looped back to AIN3
        okno.ComboBox101->setCurrentIndex(1);
        okno.Button100->click(); // Start AIN, 24 bits
        Bezet(1500);
        ok &= Ulozit(okno, 1, adresar + QStringLiteral("/okno-vorn7240.png"));
        okno.Button100->click(); // Stop

        okno.PageControl1->setCurrentIndex(2);
        okno.Button400->click(); // DIN polling
        Bezet(600);
        okno.Button400->click();
        for (const int n : {0, 3, 5})
            okno.CheckBoxy[n]->setChecked(true);
        Bezet(200);
        ok &= Ulozit(okno, 2, adresar + QStringLiteral("/okno-rozsireni.png"));
        okno.close();
    }
    sim::uninstall();
    return ok ? 0 : 1;
}
