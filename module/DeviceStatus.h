// The Device Status text of the identification decoded into its fields, and the Czech texts of
// those fields as the connection tab, the automatic test and the reports show them.
#pragma once

#include "autotest/Result.h"

#include <array>
#include <optional>
#include <string>

namespace modul
{

using autotest::DecodedDeviceStatus;

// `text` is the DeviceStatus field as the link gives it (UTF-8, one character per received
// byte); characters 1 to 6 are decoded, counted as characters, not bytes.
DecodedDeviceStatus decodeDeviceStatus(const std::string& text);

// The text of an initialisation status code, "???" for one that is not known.
std::string initStatusText(int code);

// The one-bit fields of the Device Status.
enum class StatusBit
{
    Running,    // Status1.0
    IoPower,    // Status1.1
    P04,        // Flags.0
    P06,        // Flags.1
    P22,        // Flags.2
    P23,        // Flags.3
    DipSwitch2, // character 5, bit 0
};

// A bit's value; nullopt when its character was no hexadecimal digit.
std::optional<bool> statusBit(const DecodedDeviceStatus& d, StatusBit bit);
// Its text for a value: "1 (RUN)" / "0 (IDLE)", "1 (v pořádku)" / "0 (chyba)", ...; "???"
// when unknown.
std::string statusBitText(StatusBit bit, std::optional<bool> value);

// The initialisation status as the connection tab shows it: the fourth character as sent and
// its text, "0 (bez chyby)", "7 (???)".
std::string initStatusRow(const DecodedDeviceStatus& d);

// Rows 8 to 16 of the connection tab's identification grid: RAM, Status1.0, Status1.1, the
// initialisation status, Flags.0 to Flags.3 and DIP SW segment 2.
std::array<std::string, 9> deviceStatusRows(const DecodedDeviceStatus& d);

// The titles of those rows, as the connection tab and the protocol name them.
inline constexpr std::array<const char*, 9> kDeviceStatusTitles = {
    "Device Status / RAM (generování + měření)",
    "Device Status / Status1.0 / Režim",
    "Device Status / Status1.1 / Napájení I/O desek",
    "Device Status / Status inicializace",
    "Device Status / Flags.0 / P04 (uP)",
    "Device Status / Flags.1 / P06 (uP)",
    "Device Status / Flags.2 / P22 (uP)",
    "Device Status / Flags.3 / P23 (uP)",
    "Device Status / Flags.4 / DIP SW segment 2",
};

} // namespace modul
