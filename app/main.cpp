// Program entry: the application, its title and the main window. Which D2XX library serves is
// decided when the program is built: the real one, loaded at run time, libftdi1 over libusb, or
// the module simulator, which also gets its "Simulátor" window beside the main window.
#include "app/TForm1.h"
#include "link/D2XX.h"
#if defined(VORN_LIBFTDI)
#include "link/D2XX_Ftdi.h"

#include <cstdio>
#endif
#include "vorn/Verze.h"

#if defined(VORN_SIMULATOR)
#include "sim/Simulator.h"
#include "simwindow/SimWindow.h"

#include <QScreen>

#include <algorithm>
#endif

#include <QApplication>

#if defined(VORN_SIMULATOR)
namespace
{

// The "Simulátor" window beside the main window: the pair centred where both fit side by side,
// else the main window at the left edge and the simulator window at the right.
void VedleSebe(QWidget& hlavni, QWidget& simulator)
{
    const QScreen* obrazovka = hlavni.screen();
    if (obrazovka == nullptr)
        return;
    const QRect plocha = obrazovka->availableGeometry();
    const int sirkaHlavni = hlavni.frameGeometry().width();
    const int sirkaSimulator = simulator.frameGeometry().width();
    const int volno = plocha.width() - sirkaHlavni - sirkaSimulator;
    const int x = plocha.left() + std::max(0, volno / 2);
    hlavni.move(x, hlavni.y());
    simulator.move(std::min(x + sirkaHlavni, plocha.right() + 1 - sirkaSimulator), plocha.top());
}

} // namespace
#endif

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
#elif defined(VORN_LIBFTDI)
    // libftdi1 over libusb serves the calls; only a libusb that cannot start leaves them failing.
    D2XX_NactiFtdi();
#else
    // Without the library every call fails, and the first search says so.
    D2XX_NactiKnihovnu();
#endif

    int vysledek = 0;
    {
        TForm1 okno;
        okno.FormCreate();
#if defined(VORN_LIBFTDI)
        // The window's texts stay as they are; why a module stays hidden (no permission, a
        // device in use) goes to the terminal the program was started from.
        if (const std::string proc = D2XX_FtdiPosledniChyba(); !proc.empty())
            std::fprintf(stderr, "vorn7240-test-ftdi: %s\n", proc.c_str());
#endif
        okno.show();
#if defined(VORN_SIMULATOR)
        simwindow::SimWindow ovladani(simulator);
        // Closing the main window ends the program, the simulator window with it.
        ovladani.setAttribute(Qt::WA_QuitOnClose, false);
        ovladani.show();
        VedleSebe(okno, ovladani);
#endif
        vysledek = QApplication::exec();
    }
#if defined(VORN_SIMULATOR)
    sim::uninstall();
#endif
    return vysledek;
}
