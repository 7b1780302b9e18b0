// Register and FIFO exchanges with the opened module that keep the link's failure text
// ("Device response timeout", ...), which the callers report as it stands.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace modul
{

using Outcome = vorn::Status;
template <typename T> using Result = vorn::Result<T>;

// The text of a request the link could not even build (a count outside 1 to 16).
inline constexpr std::string_view kInvalidRequest = "Invalid register request";

// 1 to 16 bytes from `address` on.
Outcome writeRegisters(std::uint8_t address, std::span<const std::uint8_t> data);
// Exactly out.size() (1 to 16) bytes; a reply with fewer or more is a data failure.
Outcome readRegisters(std::uint8_t address, std::span<std::uint8_t> out);
Outcome readFifo(std::uint8_t port, std::span<std::uint8_t> out);
// One read command as the link sends it, without judging the reply's length: `count` (1 to 16)
// bytes asked, the data bytes received copied to the start of `out` (never more than fit), the
// rest of `out` left alone. The value is how many data bytes the reply carried.
Result<std::uint32_t> readReply(std::uint8_t command, std::uint8_t address, std::uint8_t count,
                                std::span<std::uint8_t> out);
// One register's value.
Result<std::uint8_t> readRegister(std::uint8_t address);

// Throws away whatever waits in the receive queue: the remains of a reply whose exchange
// failed, which the next exchange would otherwise read as its own.
void discardReceived();

// Exchanges started through this unit since the program began (for the benchmark's bound).
std::uint64_t exchangesMade();

} // namespace modul
