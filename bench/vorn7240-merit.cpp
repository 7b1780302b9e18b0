// Real-time behaviour of the tool against the simulated module: the periods that the worker
// achieves for the AIN measuring pass, the XDIN and DIN polls and the walking-bit step, the
// reaction from a request flag to its exchange, the hand-over of GUI procedures, the process's
// CPU use, the live AIN trend in view and out of view, and the window's start-up to the first
// search shown.
//
// The real window and worker run with the real blocking hand-over; the program watches from the
// outside: it puts its own D2XX call table in front of the simulator's (every request written
// is time-stamped with its command and address) and its own hand-over in front of the real one.
// It prints Markdown tables.
//
//   vorn_worker_bench [--seconds S] [--latencies 1,16] [--startup-runs N]
//
// The parts: worker/Measure (time, distributions), worker/Recorder (the call table and the
// hand-over, recorded), worker/Cpu, worker/Report (the tables), worker/Runs (one latency's runs),
// worker/Startup (the window's start-up).
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "sim/Simulator.h"
#include "worker/Cpu.h"
#include "worker/Measure.h"
#include "worker/Recorder.h"
#include "worker/Runs.h"
#include "worker/Startup.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>

using namespace merit;

int main(int argc, char** argv)
{
    const Volby v = Parsovat(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (v.startJednou)
        return StartJednou(argc, argv);

    QApplication aplikace(argc, argv);

    if (v.startu > 0)
        Starty(QCoreApplication::applicationFilePath().toStdString(), v.startu);

    // One module, its outputs looped back, steady inputs (no live sources to evaluate).
    sim::Simulator simulator;
    sim::ModuleSpec m;
    m.aoutLoopback = true;
    for (std::size_t k = 0; k < m.ainVolts.size(); ++k)
        m.ainVolts[k] = 0.5 * static_cast<double>(k) - 3.0;
    simulator.addModule(m);
    simulator.setRecording(false);
    sim::install(simulator);
    Zaznamenavat();

    int vysledek = 0;
    {
        TForm1 okno;
        okno.FormCreate();
        okno.show();
        Bezet(200);
        okno.Button2->click();
        if (!Pripojeno)
        {
            std::fprintf(stderr, "connect failed: %s\n", okno.StatusText().toUtf8().constData());
            vysledek = 1;
        }
        else
        {
            bool prvni = true;
            for (const unsigned l : v.latence)
            {
                Latence(simulator, l, v, prvni);
                prvni = false;
            }
            TiskCpu();
            okno.Button2->click();
        }
        if (!simulator.overlaps().empty())
        {
            std::fprintf(stderr, "the simulator saw overlapping exchanges\n");
            vysledek = 1;
        }
    }
    sim::uninstall();
    return vysledek;
}
