// Frame exchange with the module over the FTDI link, and the fixed commands (identity, hello,
// restart). Every exchange of the tool, from either thread, passes through RQ9_Transfer.
#pragma once

#include "link/D2XX.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

// Handle of the open device; set by VORNLKX_Open, valid until the next close.
extern TD2XX_Handle HandleFTDI;
// Request sequence counter, 0..15; 0 at program start and never reset, advanced by every
// request built here whether or not its exchange succeeds.
extern std::uint8_t Sekvence;

// The link lock. Held for the whole of one exchange (sequence byte, request, reply) and by the
// open, close and search of the device, so that the GUI thread and the worker never interleave
// on the wire. Recursive because an open sends the hello command while it holds the device.
extern std::recursive_mutex RQ9_Zamek;

// Request payloads and replies are held in buffers of this size.
inline constexpr std::size_t RQ9_VELIKOST_BUFFERU = 104000;
// A command body holds at most this many bytes.
inline constexpr std::size_t RQ9_MAX_DELKA_TELA = 512;
// How long a reply is waited for after the request is written.
inline constexpr std::uint32_t RQ9_CEKANI_NA_ODPOVED_MS = 1000;

// Buffers of the exchange, reused by every exchange so that none allocates; guarded by
// RQ9_Zamek, since only one exchange runs at a time.
extern std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU + 2> RQ9_Ramec; // 0xFF, payload, 0xFF
extern std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> RQ9_Odpoved;   // the reply as read
extern std::array<std::uint8_t, RQ9_MAX_DELKA_TELA + 6> RQ9_Payload; // built by RQ9_Command
extern std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU> RQ9_Nibbly;    // data nibbles of a reply
extern std::array<std::uint8_t, RQ9_VELIKOST_BUFFERU / 2> RQ9_DataPrikazu; // fixed commands' data

// Byte classes of the wire.
inline constexpr std::uint8_t RQ9_ODDELOVAC = 0xFF;
inline constexpr std::uint8_t RQ9_ZACATEK_DOTAZU = 0xF8;
inline constexpr std::uint8_t RQ9_KONEC_DOTAZU = 0xF9;
inline constexpr std::uint8_t RQ9_KONTROLNI_SOUCET = 0xF7;
inline constexpr std::uint8_t RQ9_ZACATEK_ODPOVEDI = 0xFA;
inline constexpr std::uint8_t RQ9_KONEC_ODPOVEDI = 0xFB;
inline constexpr std::uint8_t RQ9_ZNACKA_CHYBY = 0xF3;
inline constexpr std::uint8_t RQ9_ZAKLAD_SEKVENCE = 0x10;

// Fixed commands.
inline constexpr std::uint8_t RQ9_PRIKAZ_IMPLEMENTACE = 0xE0;
inline constexpr std::uint8_t RQ9_PRIKAZ_IDENTIFIKACE = 0xE1;
inline constexpr std::uint8_t RQ9_PRIKAZ_HELLO = 0xEB;
inline constexpr std::uint8_t RQ9_PRIKAZ_RESTART = 0xEF;
inline constexpr std::uint16_t RQ9_DELKA_IMPLEMENTACE = 16;
inline constexpr std::uint16_t RQ9_DELKA_IDENTIFIKACE = 128;

// Result texts.
inline constexpr std::string_view RQ9_TEXT_OK = "OK";
inline constexpr std::string_view RQ9_TEXT_CHYBA_DRIVERU = "FTDI driver failure";
inline constexpr std::string_view RQ9_TEXT_TIMEOUT = "Device response timeout";
inline constexpr std::string_view RQ9_TEXT_CHYBA_HLAVICKY = "Response header failure";
inline constexpr std::string_view RQ9_TEXT_CHYBA_DAT = "Response data failure";

// The result text of the last command exchange (one of the texts above), for callers above the
// register commands, which report only a code. Written under RQ9_Zamek by RQ9_Command; read by
// whoever made the exchange, before its next one.
extern std::string_view RQ9_PosledniVysledek;

// Writes 0xFF, the payload, 0xFF. A payload of length 0 writes nothing and succeeds.
bool RQ9_WriteFrame(TD2XX_Handle handle, std::uint16_t delka, const std::uint8_t* payload,
                    std::string_view& vysledek);

// Sends the payload (0xF8 .. 0xF9) and waits up to 1000 ms for a reply of `delka` bytes. On
// success `delka` holds the number of data nibbles received and `data` the nibbles; never more
// than data.size() of them are stored. The count is 32-bit so that any reply that fits the
// reply buffer is counted correctly.
bool RQ9_Transfer(TD2XX_Handle handle, std::uint16_t delkaPayloadu, const std::uint8_t* payload,
                  std::string_view& vysledek, std::span<std::uint8_t> data, std::uint32_t& delka);

// Wraps a command body (at most 512 bytes) into the request envelope with the next sequence
// byte, exchanges it and decodes the reply's data bytes into `data` (at most data.size()).
// On entry `pocet` is the number of data bytes expected; on success it is the number decoded.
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
