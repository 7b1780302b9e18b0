// The analog-input measurement: channel settings to module configuration, the capture's
// expected size, and the running average of the last 40 samples per channel in volts.
#pragma once

#include "app/Unit1.h"

#include <array>
#include <cstdint>

inline constexpr std::size_t AIN_DELKA_KRUHU = 40;
// A capture of the panel's four channels holds at most four 24-bit samples.
inline constexpr std::uint8_t AIN_MAX_ZACHYCENI = 12;
// Code offset: 0x800000 is 0 V, 0xFFFFFF the full scale.
inline constexpr double AIN_NULA = 8388608.0;
inline constexpr double AIN_MAX = 8388607.0;

// Averaging ring of one channel; the worker's alone.
struct TKruhAIN
{
    std::array<std::uint32_t, AIN_DELKA_KRUHU> VzorkyAIN{};
    std::uint32_t ZapisIndexAIN = 0;  // where the next sample goes
    std::uint32_t PocetVzorkuAIN = 0; // valid samples, 0..40
};
extern std::array<TKruhAIN, POCET_KANALU_AIN> KruhyAIN;
// The last FIFO read; bytes a short reply does not deliver keep their previous values.
extern std::array<std::uint8_t, 16> VzorkyFIFO;

// Full scale in volts of a range code 1..7; 0 for any other code.
double AIN_PlnyRozsah(std::uint8_t kod);
// Bytes one capture of the configured channels holds: 2 or 3 per enabled channel, at most 12.
std::uint8_t AIN_OcekavanyPocet();
// Starts every channel's averaging afresh (the ring contents stay and are ignored).
void AIN_Reset();
// Unpacks one sample set from VzorkyFIFO into the rings, and sets KodAIN and NapetiAIN.
void AIN_Zpracovat();
