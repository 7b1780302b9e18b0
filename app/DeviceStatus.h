// Decoding of the Device Status text into the rows 8 to 16 of the identification grid.
#pragma once

#include <QString>

#include <array>

// Texts of rows 8..16, from a Device Status as received (characters 1..6 are decoded).
std::array<QString, 9> DeviceStatus_Radky(const QString& status);
