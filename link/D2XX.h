// The ten calls of the FTDI D2XX driver library that the tool uses, reached through one call
// table. Two providers fill it: the real library loaded at run time (D2XX_Load.cpp) and the
// module simulator (sim/). Nothing else in the tool calls the library.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define D2XX_API __stdcall
#else
#define D2XX_API
#endif

// The library's opaque, pointer-sized device handle.
using TD2XX_Handle = void*;
// Every call answers with a status word; 0 is success, anything else a failure.
using TD2XX_Status = std::uint32_t;

inline constexpr TD2XX_Status D2XX_OK = 0;
inline constexpr TD2XX_Status D2XX_INVALID_HANDLE = 1;
inline constexpr TD2XX_Status D2XX_DEVICE_NOT_FOUND = 2;
inline constexpr TD2XX_Status D2XX_DEVICE_NOT_OPENED = 3;
inline constexpr TD2XX_Status D2XX_IO_ERROR = 4;
inline constexpr TD2XX_Status D2XX_OTHER_ERROR = 18;

// An open never yields this handle value; it marks a failed open. The library defines it as an
// integer, so it becomes a pointer here.
// NOLINTBEGIN(performance-no-int-to-ptr)
inline const TD2XX_Handle D2XX_NEPLATNY_HANDLE =
    reinterpret_cast<TD2XX_Handle>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
// NOLINTEND(performance-no-int-to-ptr)

// Sizes of the serial number and description fields of a device entry.
inline constexpr unsigned D2XX_DELKA_SERIOVEHO_CISLA = 16;
inline constexpr unsigned D2XX_DELKA_POPISU = 64;

// Flow-control mode for RTS/CTS handshaking.
inline constexpr std::uint16_t D2XX_FLOW_RTS_CTS = 0x0100;

struct TD2XX
{
    TD2XX_Status(D2XX_API* CreateDeviceInfoList)(std::uint32_t* pocet);
    TD2XX_Status(D2XX_API* GetDeviceInfoDetail)(std::uint32_t index, std::uint32_t* flags,
                                                std::uint32_t* typ, std::uint32_t* id,
                                                std::uint32_t* locId, void* serioveCislo,
                                                void* popis, TD2XX_Handle* handle);
    TD2XX_Status(D2XX_API* GetLibraryVersion)(std::uint32_t* verze);
    TD2XX_Status(D2XX_API* Open)(int index, TD2XX_Handle* handle);
    TD2XX_Status(D2XX_API* GetDriverVersion)(TD2XX_Handle handle, std::uint32_t* verze);
    TD2XX_Status(D2XX_API* SetFlowControl)(TD2XX_Handle handle, std::uint16_t rezim,
                                           std::uint8_t xon, std::uint8_t xoff);
    TD2XX_Status(D2XX_API* Close)(TD2XX_Handle handle);
    TD2XX_Status(D2XX_API* Write)(TD2XX_Handle handle, void* data, std::uint32_t delka,
                                  std::uint32_t* zapsano);
    TD2XX_Status(D2XX_API* GetQueueStatus)(TD2XX_Handle handle, std::uint32_t* vefronte);
    TD2XX_Status(D2XX_API* Read)(TD2XX_Handle handle, void* data, std::uint32_t delka,
                                 std::uint32_t* precteno);
};

// The table in use. Set once before the first search (by the program's start or by a test) and
// only read afterwards.
extern const TD2XX* D2XX;

// A table whose every call fails; in place until a provider is installed.
extern const TD2XX D2XX_Nedostupna;

// Loads the real library by its standard name (libftd2xx.so through the library search path,
// FTD2XX.DLL on Windows) and installs it. If the library or any of its ten calls is missing,
// installs D2XX_Nedostupna and returns false; nothing else happens.
bool D2XX_NactiKnihovnu();

// As D2XX_NactiKnihovnu, from an explicit file name or path (used by the loader's own tests).
bool D2XX_NactiKnihovnuZ(const char* jmeno);

// Forgets a loaded library: installs D2XX_Nedostupna and unloads it.
void D2XX_Uvolnit();
