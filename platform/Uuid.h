// Run identities that stay unique when the records of many stations are merged: random
// (version 4) UUIDs, lower-case "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with y one of 8, 9, a, b.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace uuid
{

// 122 random bits from the system's random source.
std::string randomV4();

// The text of 16 bytes with the version (4) and variant (10xx) bits set over theirs.
std::string v4Text(std::array<std::uint8_t, 16> bytes);

} // namespace uuid
