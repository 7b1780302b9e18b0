// The texts of the simulator window: fault kinds and commands in Czech, and one traffic record
// decoded into the columns of the traffic view. Pure functions of their arguments.
#pragma once

#include "sim/Simulator.h"

#include <QString>

#include <array>
#include <cstdint>

namespace simwindow
{

// What the fault does, as the fault list and the traffic view name it.
QString faultText(sim::Fault f);
// The commands a fault can wait for ("libovolný" for Any).
QString commandKindText(sim::CommandKind k);
// One armed fault as the armed list shows it: what, when, and how many opportunities it lets pass.
QString armingText(const sim::FaultArming& a);

// The columns of the traffic view.
enum TrafficColumn
{
    kColumnTime,
    kColumnCommand,
    kColumnAddress,
    kColumnData,
    kColumnResult,
    kColumnReply,
    kTrafficColumns,
};
using TrafficRow = std::array<QString, kTrafficColumns>;
TrafficRow trafficRow(const sim::TrafficRecord& r);

} // namespace simwindow
