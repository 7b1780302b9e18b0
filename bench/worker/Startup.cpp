/*
 * Measures how long the window takes to appear. The parent side starts the program several times
 * and reads one line from each child; the child side builds the window on a simulator, waits for
 * the first paint and prints that line. The printed format and the scan pattern must therefore
 * change together.
 */
#include "worker/Startup.h"

#include "app/TForm1.h"
#include "sim/Simulator.h"
#include "worker/Measure.h"
#include "worker/Report.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>
#include <vector>

namespace merit
{

int StartJednou(int argc, char** argv)
{
    QApplication aplikace(argc, argv);
    sim::Simulator simulator;
    simulator.loadDemoSet();
    simulator.setRecording(false);
    simulator.setLatencyMs(1);
    sim::install(simulator);
    {
        struct Sledovani : QObject
        {
            bool namalovano = false;
            bool eventFilter(QObject*, QEvent* e) override
            {
                // The filter sees the event before the label does; returning false lets the label
                // still paint.
                if (e->type() == QEvent::Paint)
                    namalovano = true;
                return false;
            }
        } sledovani;
        const double t0 = Ted();
        TForm1 okno;
        okno.FormCreate();
        const double t1 = Ted();
        okno.StatusPanel0->installEventFilter(&sledovani);
        okno.show();
        // Without a paint the loop ends 5 s after FormCreate, and the figures are printed all the
        // same.
        while (!sledovani.namalovano && Ted() - t1 < 5000)
            QApplication::processEvents();
        const double t2 = Ted();
        std::printf("%.3f %.3f %s\n", t1 - t0, t2 - t0, okno.StatusText().toUtf8().constData());
    }
    // The inner block has already destroyed the window, which so never outlives the simulator's
    // call table.
    sim::uninstall();
    return 0;
}

void Starty(const std::string& program, int pocet)
{
    std::vector<double> vytvoreni, namalovani;
    std::string status;
    for (int i = 0; i < pocet; ++i)
    {
        FILE* p = popen(("'" + program + "' --startup-once 2>/dev/null").c_str(), "r");
        if (p == nullptr)
            return;
        double a = 0, b = 0;
        char text[256] = {};
        // Two numbers are enough, since the status text may be empty. A child that printed less
        // adds no sample.
        if (std::fscanf(p, "%lf %lf %255[^\n]", &a, &b, text) >= 2)
        {
            vytvoreni.push_back(a);
            namalovani.push_back(b);
            status = text;
        }
        pclose(p);
    }
    HlavickaRozdeleni(
        ("\n## Start-up of the window, fresh process each (status line: \"" + status + "\")")
            .c_str());
    RadekRozdeleni("construction to FormCreate's return (first search shown)", Spocitat(vytvoreni),
                   "", "");
    RadekRozdeleni("construction to the status line's first paint", Spocitat(namalovani), "", "");
}

} // namespace merit
