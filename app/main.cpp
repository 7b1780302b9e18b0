// Program entry: the application, its title and the main window. Which D2XX library serves is
// decided when the program is built: the real one, loaded at run time, or the module simulator.
#include "app/TForm1.h"
#include "link/D2XX.h"
#include "vorn/Verze.h"

#if defined(VORN_SIMULATOR)
#include "sim/Simulator.h"
#endif

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication aplikace(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VORN-7240/1 - test modulu  (v.1.00)"));
    QApplication::setApplicationVersion(QString::fromLatin1(VORN_VERZE));

#if defined(VORN_SIMULATOR)
    sim::Simulator simulator;
    simulator.loadDemoSet();
    // Long sessions: no request records; a USB-like round trip.
    simulator.setRecording(false);
    simulator.setLatencyMs(1);
    sim::install(simulator);
#else
    // Without the library every call fails, and the first search says so.
    D2XX_NactiKnihovnu();
#endif

    int vysledek = 0;
    {
        TForm1 okno;
        okno.FormCreate();
        okno.show();
        vysledek = QApplication::exec();
    }
#if defined(VORN_SIMULATOR)
    sim::uninstall();
#endif
    return vysledek;
}
