// What the module's registers mean: one operation per module function the test application
// drives. The operations take their inputs from, and leave their results in, VORN7240_Data.
#pragma once

#include "link/VORN_LKX.h"

#include <array>
#include <cstdint>
#include <string>

// Register map.
inline constexpr std::uint8_t VORN7240_REG_DOUT = 0;          // write: DOUT0..7; read: the latch
inline constexpr std::uint8_t VORN7240_REG_DIO = 0;           // read 0..7: latch, DIN, 6 more
inline constexpr std::uint8_t VORN7240_REG_XDIN = 15;         // bit 0: the input XDIN0
inline constexpr std::uint8_t VORN7240_REG_AOUT0 = 16;        // 16-bit DAC code, little-endian
inline constexpr std::uint8_t VORN7240_REG_AOUT1 = 18;        // 16-bit DAC code, little-endian
inline constexpr std::uint8_t VORN7240_REG_AIN_KONFIG = 176;  // 16 bytes, one per channel
inline constexpr std::uint8_t VORN7240_REG_AIN_DELICKA = 192; // 24-bit sampling divider
inline constexpr std::uint8_t VORN7240_REG_RIZENI = 216;      // measurement/generation control
inline constexpr std::uint8_t VORN7240_REG_ZACHYCENI = 222;   // write 0: capture one sample set
inline constexpr std::uint8_t VORN7240_PORT_FIFO = 222;       // FIFO of the captured samples
inline constexpr std::uint8_t VORN7240_REG_POCET_ZACHYCENYCH = 223; // bytes captured

inline constexpr std::uint8_t VORN7240_RIZENI_STOP = 0;
inline constexpr std::uint8_t VORN7240_RIZENI_START_SW = 5; // start, software trigger
inline constexpr std::uint8_t VORN7240_AIN_24BIT = 0x80;    // bit 7 of a configuration byte

inline constexpr std::size_t VORN7240_POCET_AIN = 16;

struct TVORN7240_Data
{
    TVORNLKX_Info Info;
    std::uint32_t TKWRM5_DeviceStatus = 0;
    std::array<std::string, 16> TabulkaModulu;
    std::int32_t TabulkaPocet = 0;
    std::int32_t ModulIndex = 0;
    bool ModulOtevren = false;
    std::array<std::uint32_t, VORN7240_POCET_AIN> HodnotaAIN_Hex{};
    std::array<double, VORN7240_POCET_AIN> HodnotaAIN{};
    std::array<std::uint8_t, 16> HodnotaAOUT{};
    std::array<std::uint8_t, 8> HodnotaDOUT{}; // [0] is the byte VORN7240_DOUT0_Zapis sends
    std::array<std::uint8_t, 8> HodnotaDIO{};  // registers 0..7 as last read
    std::uint8_t HodnotaXDIN = 0;              // register 15 as last read
    std::array<std::uint8_t, VORN7240_POCET_AIN> RozliseniAIN{}; // bit 0: 24-bit
    std::array<std::uint8_t, VORN7240_POCET_AIN> RozsahAIN{};    // 0 off, 1..7 range
    std::uint32_t DelickaAIN = 0;                                // low 24 bits are sent
    std::int32_t PocetMerenychAIN = 0; // channels switched on by the last configuration
};

// Filled by the caller (worker, or the GUI thread while connecting) right before an operation;
// one conversation with the module at a time.
extern TVORN7240_Data VORN7240_Data;

// Log category and source of every entry of the driver.
inline constexpr std::uint32_t VORN7240_LOG_DETAIL = 264; // 0x108
inline constexpr std::uint32_t VORN7240_LOG_CHYBA = 257;  // 0x101
inline constexpr const char* VORN7240_LOG_ZDROJ = "VORN   ";

int VORN7240_StopMereniGenerovani();
int VORN7240_StartMereniSW();
int VORN7240_AIN_ZapisKonfig();
int VORN7240_DIO_Cteni();
int VORN7240_XDIN_Cteni();
int VORN7240_DOUT0_Zapis();
int VORN7240_ZapisReg16(std::uint8_t adresa, std::array<std::uint8_t, 16> data, std::uint8_t pocet);
int VORN7240_CteniReg16(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet);
