// The worker's register commands: the module layer's register I/O (modul::writeRegisters,
// modul::readReply) with an address-range check and their own result codes.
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
// `prijato`, when given, learns how many data bytes the reply carried (0 when nothing came or
// the command was refused; more than 16 counts as 17): a FIFO reply short of the samples asked
// for leaves the buffer's tail as the previous read left it, which only the caller can judge.
int CteniFIFO(std::uint8_t port, std::array<std::uint8_t, 16>& buffer, std::uint8_t pocet,
              std::uint32_t* prijato = nullptr);
