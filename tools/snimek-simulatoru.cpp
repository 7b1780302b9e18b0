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
#include <cstdlib>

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

// A control of the simulator window by its object name; a missing one ends the program, since
// the pictures would show the wrong state.
template <typename W> W* prvek(const QWidget& okno, const char* jmeno)
{
    W* w = okno.findChild<W*>(QString::fromLatin1(jmeno));
    if (w == nullptr)
    {
        std::fprintf(stderr, "no control named %s in the simulator window\n", jmeno);
        std::exit(1);
    }
    return w;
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
        auto* karty = prvek<QTabWidget>(ovladani, "simulatorTabs");
        Bezet(200);
        okno.Button2->click(); // Připojit: the VORN-7241

        // AIN2 set by hand in the simulator window; AOUT1 -5 V looped back to AIN3.
        auto* zdroj = prvek<QComboBox>(ovladani, "ainSourceBox2");
        zdroj->setCurrentIndex(zdroj->findData(static_cast<int>(sim::AinSource::ByHand)));
        prvek<QDoubleSpinBox>(ovladani, "ainVoltsSpin2")->setValue(3.3);
        okno.PageControl1->setCurrentIndex(1);
        okno.ButtonyAOUT[8]->click();
        okno.ComboBox101->setCurrentIndex(1);
        okno.Button100->click();   // Start AIN, 24 bits
        karty->setCurrentIndex(4); // Provoz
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
        prvek<QSpinBox>(ovladani, "stuckLowBitSpin")->setValue(5);
        prvek<QCheckBox>(ovladani, "stuckLowBox")->setChecked(true);
        auto* porucha = prvek<QComboBox>(ovladani, "faultKindBox");
        porucha->setCurrentIndex(porucha->findData(static_cast<int>(sim::Fault::NoReply)));
        prvek<QRadioButton>(ovladani, "faultAtCommandRadio")->setChecked(true);
        auto* prikaz = prvek<QComboBox>(ovladani, "faultCommandBox");
        prikaz->setCurrentIndex(prikaz->findData(static_cast<int>(sim::CommandKind::Restart)));
        prvek<QPushButton>(ovladani, "armFaultButton")->click();
        const char* const zalozky[] = {"modul", "vstupy", "vady", "poruchy"};
        for (int i = 0; i < 4; ++i)
        {
            karty->setCurrentIndex(i);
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
