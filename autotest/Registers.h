// Register and FIFO exchanges with the opened module that keep the link's failure text
// ("Device response timeout", ...), which the automatic test reports with an ERROR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace autotest
{

// The text of a request the link could not even build (a count outside 1 to 16).
inline constexpr std::string_view kInvalidRequest = "Invalid register request";

struct IoResult
{
    bool ok = true;
    std::string_view failure; // the link's text when not ok; a constant, valid for the run
};

// 1 to 16 bytes from `address` on.
IoResult writeRegisters(std::uint8_t address, std::span<const std::uint8_t> data);
// Exactly out.size() (1 to 16) bytes; a reply with fewer or more is a data failure.
IoResult readRegisters(std::uint8_t address, std::span<std::uint8_t> out);
IoResult readFifo(std::uint8_t port, std::span<std::uint8_t> out);

// Throws away whatever waits in the receive queue: the remains of a reply whose exchange
// failed, which the next exchange would otherwise read as its own.
void discardReceived();

// Exchanges started through this unit since the program began (for the benchmark's bound).
std::uint64_t exchangesMade();

} // namespace autotest
