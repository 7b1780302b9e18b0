// The module's side of the wire: cutting the host's bytes into request frames and building
// the replies. Pure functions, no state.
#pragma once

#include "sim/Simulator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::wire
{

inline constexpr std::uint8_t kDelimiter = 0xFF;
inline constexpr std::uint8_t kRequestStart = 0xF8;
inline constexpr std::uint8_t kRequestEnd = 0xF9;
inline constexpr std::uint8_t kChecksumMark = 0xF7;
inline constexpr std::uint8_t kReplyStart = 0xFA;
inline constexpr std::uint8_t kReplyEnd = 0xFB;
inline constexpr std::uint8_t kErrorMark = 0xF3;

// Command bytes; the low nibble of the read and write commands is the byte count minus one.
inline constexpr std::uint8_t kFifoRead = 0x20;
inline constexpr std::uint8_t kRegisterRead = 0x30;
inline constexpr std::uint8_t kRegisterWrite = 0x50;
inline constexpr std::uint8_t kImplementation = 0xE0;
inline constexpr std::uint8_t kIdentification = 0xE1;
inline constexpr std::uint8_t kHello = 0xEB;
inline constexpr std::uint8_t kRestart = 0xEF;

inline constexpr std::size_t kImplementationBytes = 16;
inline constexpr std::size_t kIdentificationBytes = 128;

// One frame found in the host's bytes.
struct Frame
{
    bool addressable = false; // it carries a sequence byte, so it can be answered
    bool wellFormed = false;  // delimiters, checksum, command and length all right
    Request request;          // the sequence when addressable, the rest when well formed
};

// Every frame in one write, in order. Bytes between frames are skipped.
std::vector<Frame> splitRequests(const std::uint8_t* bytes, std::size_t count);

// Number of data bytes the module answers a well-formed request with.
std::size_t replyDataSize(const Request& request);

// Data bytes as nibbles, low nibble first.
std::vector<std::uint8_t> nibbles(const std::vector<std::uint8_t>& data);

// A complete reply: start mark, sequence, the nibble area, checksum over sequence and area,
// end mark.
std::vector<std::uint8_t> reply(std::uint8_t sequence, const std::vector<std::uint8_t>& area);

} // namespace sim::wire
