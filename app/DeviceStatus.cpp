/*
 * Decodes a status text through the module layer and converts its nine rows, in order, to Qt
 * strings.
 */
#include "app/DeviceStatus.h"

#include "module/DeviceStatus.h"

std::array<QString, 9> DeviceStatus_Radky(const QString& status)
{
    const std::array<std::string, 9> radky =
        modul::deviceStatusRows(modul::decodeDeviceStatus(status.toStdString()));
    std::array<QString, 9> r;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = QString::fromStdString(radky[i]);
    return r;
}
