// Register commands, device search and connection, and module identification.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t VORNLKX_MAX_MODULU = 16;
inline constexpr std::uint8_t VORNLKX_MAX_POCET_REGISTRU = 16;

// One FTDI device entry of the search.
struct TDiagData
{
    std::uint32_t IndexFTDI = 0; // index in the D2XX device list of the search
    std::string Description;
    std::string SerialNumber;
    std::uint32_t Flags = 0;
};

// The connection record.
struct TVORNLKX
{
    std::uint32_t PocetZarizeni = 0; // modules found by the last search
    bool OtevrenoA = false;          // channel A of a module is open through HandleFTDI
    bool OtevrenoB = false;          // channel B is never opened
    std::string DriverVersion;
    std::string LibraryVersion;
    std::array<std::string, VORNLKX_MAX_MODULU> TabulkaModulu; // list text of each module
    std::array<TDiagData, VORNLKX_MAX_MODULU> DiagData;
};

// Written by the search, open and close (GUI thread, under the link lock).
extern TVORNLKX VORNLKX_Data;

// Puts the connection record back as at program start; for tests only (the link's own counter
// and handle: RQ9_Reset).
void VORNLKX_Reset();

// The module's identification; each text up to 16 characters, as received.
struct TVORNLKX_Info
{
    std::string ImplementaceRQ9;
    std::string TypoveOznaceni;
    std::string VyrobniCislo;
    std::string Firmware;
    std::string FPGA;
    std::string Status;
    std::string VyrobniCisloIO1;
    std::string VyrobniCisloIO2;
    std::string DeviceStatus;
};

// The window's module list, as the search sees it: clear it, append an item, select an item.
struct TSeznamModulu
{
    void* Kontext = nullptr;
    void (*Vymazat)(void* kontext) = nullptr;
    void (*Pridat)(void* kontext, const std::string& text) = nullptr;
    void (*NastavitIndex)(void* kontext, int index) = nullptr;
};

// Result codes.
inline constexpr int VORNLKX_OK = 0;
inline constexpr int VORNLKX_CHYBA = 1;
inline constexpr int VORNLKX_CHYBA_KNIHOVNY = 3; // search: the D2XX library failed
inline constexpr int VORNLKX_CHYBA_ZARIZENI = 3; // open: opened, but not usable
inline constexpr int VORNLKX_CHYBA_OTEVRENI = 4; // open: the device could not be opened

// Command bytes of the register and FIFO commands (plus count − 1).
inline constexpr std::uint8_t VORNLKX_PRIKAZ_FIFO = 0x20;
inline constexpr std::uint8_t VORNLKX_PRIKAZ_CTENI = 0x30;
inline constexpr std::uint8_t VORNLKX_PRIKAZ_ZAPIS = 0x50;

// Command bodies: the command byte, the address as two nibbles (+0x10) low first, then for a
// write each data byte as two nibbles low first. `pocet` must be 1..16. Return the body length.
using TVORNLKX_Telo = std::array<std::uint8_t, 3 + 2 * VORNLKX_MAX_POCET_REGISTRU>;
std::uint16_t VORNLKX_TeloZapisu(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                                 std::uint8_t pocet, TVORNLKX_Telo& telo);
std::uint16_t VORNLKX_TeloCteni(std::uint8_t prikaz, std::uint8_t adresa, std::uint8_t pocet,
                                TVORNLKX_Telo& telo);

// One register or FIFO command on the wire: the one exchange under both register command sets
// (these below and the worker's checked ones). Sends the body, waits for `ocekavano` data bytes,
// and copies the data bytes received, never more than cil.size(), to the start of `cil`; bytes
// of `cil` beyond them keep their values. `prijato` is how many data bytes the reply carried,
// counted up to VORNLKX_MAX_POCET_REGISTRU + 1, so that a longer reply than any command asks for
// is seen as such. False when the exchange failed: `cil` is untouched and `prijato` is 0.
// `vysledek`, when given, receives the exchange's result text ("OK" or the failing step's).
bool VORNLKX_Vymena(std::span<const std::uint8_t> telo, std::uint8_t ocekavano,
                    std::span<std::uint8_t> cil, std::uint32_t& prijato,
                    std::string_view* vysledek = nullptr);

// Throws away whatever waits in the receive queue of the open module: the remains of a reply
// whose exchange failed, which the next exchange would otherwise read as its own. Bounded, so
// that a module that never stops sending cannot hold the caller; does nothing without a module.
void VORNLKX_ZahoditPrijate();

// Register commands: 0 success, 1 count outside 1..16 or a failed exchange (or, for the read,
// a reply without data).
int VORNLKX_WriteReg(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                     std::uint8_t pocet);
// Writes at most `pocet` bytes into `buffer`, however many the module sent.
int VORNLKX_ReadReg(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet);

int VORNLKX_Search(const TSeznamModulu& seznam, std::uint32_t& pocet);
int VORNLKX_Open(int index);
int VORNLKX_Close();
int VORNLKX_Restart();

int VORNLKX_ReadInfo(TVORNLKX_Info& info);
std::string VORNLKX_RamText(const std::string& kod);

// A version word 0x00MMmmbb as text: MM decimal, mm and bb two upper-case hex digits.
std::string VORNLKX_VerzeText(std::uint32_t slovo);
