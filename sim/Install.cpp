// Putting a simulator behind the tool's call table. Kept apart from the simulator itself so
// that the shared-library build never refers to the tool's globals.
#include "sim/Simulator.h"

namespace sim
{

void install(Simulator& s)
{
    s.resetLiveTime();
    makeCurrent(&s);
    ::D2XX = &Simulator::api();
}

void uninstall()
{
    makeCurrent(nullptr);
    ::D2XX = &D2XX_Nedostupna;
}

} // namespace sim
