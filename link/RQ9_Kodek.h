// The frame codec of the module's protocol: request envelopes, the reply's envelope check and the
// nibble decoding. Pure functions over byte spans (no device, no clock, no shared state), so
// every frame can be checked on its own; the exchange in FTDI_RQ9 puts them on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A command body holds at most this many bytes.
inline constexpr std::size_t RQ9_MAX_DELKA_TELA = 512;
// Bytes a request payload adds around its body: 0xF8, S, 0xF7, two checksum nibbles, 0xF9.
inline constexpr std::size_t RQ9_REZIE_PAYLOADU = 6;
// Bytes a reply has besides its data nibbles: 0xFA, S, 0xF7, two checksum nibbles, 0xFB.
inline constexpr std::size_t RQ9_REZIE_ODPOVEDI = 6;

// Byte classes of the wire.
inline constexpr std::uint8_t RQ9_ODDELOVAC = 0xFF;
inline constexpr std::uint8_t RQ9_ZACATEK_DOTAZU = 0xF8;
inline constexpr std::uint8_t RQ9_KONEC_DOTAZU = 0xF9;
inline constexpr std::uint8_t RQ9_KONTROLNI_SOUCET = 0xF7;
inline constexpr std::uint8_t RQ9_ZACATEK_ODPOVEDI = 0xFA;
inline constexpr std::uint8_t RQ9_KONEC_ODPOVEDI = 0xFB;
inline constexpr std::uint8_t RQ9_ZNACKA_CHYBY = 0xF3;
inline constexpr std::uint8_t RQ9_ZAKLAD_SEKVENCE = 0x10;

// Result texts.
inline constexpr std::string_view RQ9_TEXT_OK = "OK";
inline constexpr std::string_view RQ9_TEXT_CHYBA_DRIVERU = "FTDI driver failure";
inline constexpr std::string_view RQ9_TEXT_TIMEOUT = "Device response timeout";
inline constexpr std::string_view RQ9_TEXT_CHYBA_HLAVICKY = "Response header failure";
inline constexpr std::string_view RQ9_TEXT_CHYBA_DAT = "Response data failure";

// The sequence byte of a request: 0x10 plus the counter's low four bits.
constexpr std::uint8_t RQ9_BajtSekvence(std::uint8_t sekvence)
{
    return static_cast<std::uint8_t>(RQ9_ZAKLAD_SEKVENCE + (sekvence & 0x0F));
}

// The request payload for `telo` with sequence byte `s`: 0xF8, S, the body, 0xF7, the checksum
// (8-bit sum of S and the body) low nibble then high nibble, 0xF9. Returns its length, body + 6;
// 0 when the body is longer than RQ9_MAX_DELKA_TELA or the payload would not fit, and then
// nothing is written.
std::size_t RQ9_SestavitPayload(std::uint8_t s, std::span<const std::uint8_t> telo,
                                std::span<std::uint8_t> payload);

// The frame as written to the device: 0xFF, the payload, 0xFF. Returns its length, payload + 2;
// 0 when it would not fit, and then nothing is written.
std::size_t RQ9_SestavitRamec(std::span<const std::uint8_t> payload, std::span<std::uint8_t> ramec);

// Checks the envelope of a reply to the request with sequence byte `s`, in the order the module's
// frames are judged: length, start and end marks, the echoed sequence byte, the checksum mark and
// the checksum ("Response header failure"), then the error mark among the sequence byte and the
// data nibbles ("Response data failure"). Returns RQ9_TEXT_OK or the text of the first failure.
std::string_view RQ9_KontrolaOdpovedi(std::span<const std::uint8_t> odpoved, std::uint8_t s);

// The data nibbles of a reply that passed the check: indexes 2 .. n − 5. Empty for anything
// shorter than an envelope.
std::span<const std::uint8_t> RQ9_NibblyOdpovedi(std::span<const std::uint8_t> odpoved);

// Data byte j = 16 × nibble(2j + 1) + nibble(2j), modulo 256; an odd last nibble is dropped.
// Writes nibbly.size() / 2 bytes, never more than data.size(), and returns how many it wrote.
std::size_t RQ9_DekodovatNibbly(std::span<const std::uint8_t> nibbly, std::span<std::uint8_t> data);
