// Screenshots of the window for the documentation: the tool on the simulated modules,
// connected, with live readings and the live trend, one picture per tab; then the automatic test
// on the modules of the standard adapter, after a pass and after a failure.
#include "app/AutomatickyTest.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "sim/Simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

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
        Bezet(6000);             // the trend fills most of its 10 s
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

    // The automatic test on the standard adapter; its history goes to a folder of its own.
    sim::Simulator adapter;
    adapter.loadAdapterSet();
    adapter.setRecording(false);
    adapter.setLatencyMs(1);
    sim::install(adapter);
    QTemporaryDir historie;
    {
        TForm1 okno;
        okno.CestaHistorie = (historie.path() + QStringLiteral("/historie.db")).toStdString();
        okno.FormCreate();
        okno.show();
        Bezet(200);
        okno.operatorEdit->setText(QStringLiteral("Jana Nováková"));
        // 312345 passes (twice, so that its history has two runs); 318808 fails.
        const struct
        {
            int modul;
            int behu;
            const char* soubor;
        } zkousky[] = {{0, 2, "/okno-test-vyhovuje.png"}, {2, 1, "/okno-test-nevyhovuje.png"}};
        for (const auto& z : zkousky)
        {
            okno.ComboBox1->setCurrentIndex(z.modul);
            okno.Button2->click(); // Připojit
            okno.PageControl1->setCurrentWidget(okno.autoTestTab);
            for (int i = 0; i < z.behu; ++i)
            {
                okno.runTestButton->click(); // Start
                Bezet(300);
                QElapsedTimer t;
                t.start();
                while (PozadavekTestu || okno.runTestButton->text() != QStringLiteral("Start"))
                {
                    if (t.elapsed() > 30000)
                        break;
                    Bezet(50);
                }
                Bezet(1100); // the history's times a second apart
            }
            ok &= Ulozit(okno, 3, adresar + QString::fromLatin1(z.soubor));
            okno.Button2->click(); // Odpojit
        }
        okno.close();
    }
    sim::uninstall();
    return ok ? 0 : 1;
}
