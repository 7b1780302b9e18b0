// Frame exchange with the module over the FTDI link, and the fixed commands (identity, hello,
// restart). Every exchange of the tool, from either thread, passes through RQ9_Transfer.
#pragma once

#include "link/D2XX.h"
#include "link/RQ9_Kodek.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

// Handle of the open device; set by VORNLKX_Open, valid until the next close.
extern TD2XX_Handle HandleFTDI; // guarded by RQ9_Zamek: open and close change it under it
// Request sequence counter, 0..15; 0 at program start and never reset, advanced by every
// request built here whether or not its exchange succeeds.
extern std::uint8_t Sekvence; // guarded by RQ9_Zamek: one exchange at a time takes a number

// The link lock. Held for the whole of one exchange (sequence byte, request, reply) and by the
// open, close and search of the device, so that the GUI thread and the worker never interleave
// on the wire. Recursive because an open sends the hello command while it holds the device.
extern std::recursive_mutex RQ9_Zamek;

// Request payloads and replies are held in buffers of this size (the buffers themselves are the
// unit's own, reused by every exchange so that none allocates).
inline constexpr std::size_t RQ9_VELIKOST_BUFFERU = 104000;
// How long a reply is waited for after the request is written.
inline constexpr std::uint32_t RQ9_CEKANI_NA_ODPOVED_MS = 1000;

// Called between two polls of the reply wait when set, with the milliseconds waited so far;
// unset (as in the window), the polls run back to back and a reply is taken the moment it is
// queued, at the cost of one busy core. A program that runs many links side by side on few
// cores sets a short pause here, so that the waiting ones leave the processor to those whose
// reply has come. Set before any exchange.
using TRQ9_Pauza = void (*)(std::uint32_t cekanoMs);
extern std::atomic<TRQ9_Pauza> RQ9_PauzaCekani;

// Fixed commands.
inline constexpr std::uint8_t RQ9_PRIKAZ_IMPLEMENTACE = 0xE0;
inline constexpr std::uint8_t RQ9_PRIKAZ_IDENTIFIKACE = 0xE1;
inline constexpr std::uint8_t RQ9_PRIKAZ_HELLO = 0xEB;
inline constexpr std::uint8_t RQ9_PRIKAZ_RESTART = 0xEF;
inline constexpr std::uint16_t RQ9_DELKA_IMPLEMENTACE = 16;
inline constexpr std::uint16_t RQ9_DELKA_IDENTIFIKACE = 128;

// The result text of the last command exchange ("OK" or the failing step's text), for callers
// above the register commands, which report only a code. Read by whoever made the exchange,
// before its next one; RQ9_VymazatVysledek puts "OK" back before an operation of several steps.
std::string_view RQ9_PosledniVysledek();
void RQ9_VymazatVysledek();

// Writes 0xFF, the payload, 0xFF. A payload of length 0 writes nothing and succeeds.
bool RQ9_WriteFrame(TD2XX_Handle handle, std::uint16_t delka, const std::uint8_t* payload,
                    std::string_view& vysledek);

// Sends the payload (0xF8 .. 0xF9) and waits up to 1000 ms for a reply of `delka` bytes. On
// success `delka` holds the number of data nibbles received and `data` the nibbles; never more
// than data.size() of them are stored. The count is 32-bit so that any reply that fits the
// reply buffer is counted correctly.
bool RQ9_Transfer(TD2XX_Handle handle, std::uint16_t delkaPayloadu, const std::uint8_t* payload,
                  std::string_view& vysledek, std::span<std::uint8_t> data, std::uint32_t& delka);

// Wraps a command body into the request envelope with the next sequence byte, exchanges it and
// decodes the reply's data bytes into `data` (at most data.size()). On entry `pocet` is the
// number of data bytes expected; on success it is the number decoded. A body longer than
// RQ9_MAX_DELKA_TELA is refused with "FTDI driver failure": nothing is sent and the counter
// stays, since a cut body would still go out as a valid, wrong command.
bool RQ9_Command(TD2XX_Handle handle, const std::uint8_t* telo, std::uint16_t delkaTela,
                 std::string_view& vysledek, std::uint32_t& pocet, std::span<std::uint8_t> data);

bool RQ9_ReadImplementation(TD2XX_Handle handle, std::uint32_t& w0, std::uint32_t& w1,
                            std::uint32_t& w2, std::uint32_t& w3, std::string_view& vysledek);
// The identification text, one character per received byte (U+0000..U+00FF), as UTF-8.
bool RQ9_ReadIdentification(TD2XX_Handle handle, std::string& text, std::string_view& vysledek);
// The same, as the received bytes themselves.
bool RQ9_ReadIdentificationBajty(TD2XX_Handle handle, std::string& bajty,
                                 std::string_view& vysledek);
bool RQ9_Hello(TD2XX_Handle handle, std::string_view& vysledek);
bool RQ9_Restart(TD2XX_Handle handle, std::string_view& vysledek);

// Puts the unit back as at program start (counter 0, no handle); for tests only.
void RQ9_Reset();
