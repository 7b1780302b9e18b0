// Screenshots of the simulator program for the documentation: the main window beside the
// "Simulátor" window on the demo set, connected, with live analog readings and the traffic view
// running, saved as one picture of the two windows side by side; then the simulator window's
// other tabs, one picture each, with a defect switched on and a fault armed.
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "sim/Simulator.h"
#include "simwindow/SimWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>

namespace
{

// Lets the windows and the worker run for a while.
void Bezet(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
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

    bool ok = false;
    {
        TForm1 okno;
        okno.FormCreate();
        okno.show();
        simwindow::SimWindow ovladani(simulator);
        ovladani.show();
        Bezet(200);
        okno.Button2->click(); // Připojit: the VORN-7241

        // AIN2 set by hand in the simulator window; AOUT1 -5 V looped back to AIN3.
        const int rucne =
            ovladani.ainSourceBoxes[2]->findData(static_cast<int>(sim::AinSource::ByHand));
        ovladani.ainSourceBoxes[2]->setCurrentIndex(rucne);
        ovladani.ainVoltsSpins[2]->setValue(3.3);
        okno.PageControl1->setCurrentIndex(1);
        okno.ButtonyAOUT[8]->click();
        okno.ComboBox101->setCurrentIndex(1);
        okno.Button100->click();           // Start AIN, 24 bits
        ovladani.tabs->setCurrentIndex(4); // Provoz
        Bezet(1500);

        const QPixmap hlavni = okno.grab();
        const QPixmap vedlejsi = ovladani.grab();
        QPixmap obe(hlavni.width() + vedlejsi.width(),
                    std::max(hlavni.height(), vedlejsi.height()));
        obe.fill(Qt::white);
        QPainter malir(&obe);
        malir.drawPixmap(0, 0, hlavni);
        malir.drawPixmap(hlavni.width(), 0, vedlejsi);
        malir.end();
        const QString soubor = adresar + QStringLiteral("/okna-simulator.png");
        ok = obe.save(soubor);
        std::printf("%s %s\n", ok ? "saved" : "FAILED", soubor.toUtf8().constData());
        // The other tabs: DIN5 stuck low, no reply at the next restart.
        ovladani.stuckLowBit->setValue(5);
        ovladani.stuckLowBox->setChecked(true);
        ovladani.faultBox->setCurrentIndex(
            ovladani.faultBox->findData(static_cast<int>(sim::Fault::NoReply)));
        ovladani.commandRadio->setChecked(true);
        ovladani.commandBox->setCurrentIndex(
            ovladani.commandBox->findData(static_cast<int>(sim::CommandKind::Restart)));
        ovladani.armButton->click();
        const char* const zalozky[] = {"modul", "vstupy", "vady", "poruchy"};
        for (int i = 0; i < 4; ++i)
        {
            ovladani.tabs->setCurrentIndex(i);
            Bezet(200);
            const QString nazev =
                adresar + QStringLiteral("/simulator-%1.png").arg(QString::fromLatin1(zalozky[i]));
            const bool ulozeno = ovladani.grab().save(nazev);
            std::printf("%s %s\n", ulozeno ? "saved" : "FAILED", nazev.toUtf8().constData());
            ok = ok && ulozeno;
        }
        okno.Button100->click(); // Stop
        okno.close();
    }
    sim::uninstall();
    return ok ? 0 : 1;
}
