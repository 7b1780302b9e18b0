// Conversion of a typed analog-output voltage to the DAC code.
#pragma once

#include <QString>

#include <cstdint>

inline constexpr int AOUT_OK = 0;
inline constexpr int AOUT_NEPREVEDENO = 1; // not a decimal number
inline constexpr int AOUT_MIMO_ROZSAH = 2; // outside -10.0 .. +10.0 V

// Preset codes of the buttons "-10V", "-5V", "0V", "+5V", "+10V".
inline constexpr std::uint16_t AOUT_PRESETY[5] = {0, 16384, 32768, 49152, 65535};

// Both "." and "," stand for the decimal separator of the current locale. The code follows the
// window's own rule (modul::windowAoutCode): AOUT0 scales by 65536 (held at 65535), AOUT1 by
// 65535.
int AOUT_Prevod(const QString& text, int vystup, std::uint16_t& kod);
