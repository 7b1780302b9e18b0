// The analog-input measurement: channel settings to module configuration, the capture's
// expected size, and the running average of the last 40 samples per channel in volts.
#pragma once

#include "app/Unit1.h"

#include <array>
#include <cstdint>

inline constexpr std::size_t AIN_DELKA_KRUHU = 40;
// A capture of the panel's four channels holds at most four 24-bit samples.
inline constexpr std::uint8_t AIN_MAX_ZACHYCENI = 12;

// Full scale in volts of a range code 1..7; 0 for any other code (modul::fullScaleOf). Codes
// become volts by modul::ainVolts: 0x800000 is 0 V, 0xFFFFFF the full scale.
double AIN_PlnyRozsah(std::uint8_t kod);
// Bytes one capture of the configured channels holds: 2 or 3 per enabled channel, at most 12.
std::uint8_t AIN_OcekavanyPocet();
// Starts every channel's averaging afresh (the ring contents stay and are ignored).
void AIN_NovyPrumer();
// The newest sample set as the last pass unpacked it: each channel's sample in volts (not the
// average; 0 for a channel that is off) and the tick of its pass. The live trend takes these.
struct TSadaAIN
{
    std::uint32_t Cas = 0;
    std::array<double, POCET_KANALU_AIN> Napeti{};
};

// Unpacks one sample set, as the FIFO delivered it, into the averaging rings (the worker's
// alone), and sets KodAIN and NapetiAIN; `cas` is the tick of the pass.
void AIN_Zpracovat(const std::array<std::uint8_t, 16>& vzorky, std::uint32_t cas = 0);
// Written by the worker in its measuring pass; read by the GUI thread while the worker waits in
// the hand-over of ZobrazAIN.
const TSadaAIN& AIN_PosledniSada();
// The rings as at program start, contents included; for tests.
void AIN_Reset();
