// The worker's register commands: the same frames as the link's register commands, with an
// address-range check and their own result codes.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int REG_OK = 0;
inline constexpr int REG_CHYBA_POCTU = 1;   // count outside 1..16
inline constexpr int REG_CHYBA_ROZSAHU = 2; // address + count beyond register 255
inline constexpr int REG_CHYBA_VYMENY = 4;  // the exchange failed

int ZapisRegistru(std::uint8_t adresa, const std::array<std::uint8_t, 16>& data,
                  std::uint8_t pocet);
// A reply without data is a success that leaves the buffer alone; at most 16 bytes are copied.
int CteniRegistru(std::uint8_t adresa, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet);
int CteniFIFO(std::uint8_t port, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet);
