/*
 * Makes UUID text in two stages: 16 bytes are filled from the system's random source, or from
 * mixed clock values when that source throws, and are then stamped with the version and variant
 * bits and written as hexadecimal. Both sources end in the same formatting step.
 */
#include "platform/Uuid.h"

#include <chrono>
#include <exception>
#include <random>

namespace uuid
{

namespace
{

// splitmix64: spreads a seed over all 64 bits.
std::uint64_t mixed(std::uint64_t& state)
{
    // The caller's state advances with each call, so successive calls give different words from
    // one seed.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

std::string v4Text(std::array<std::uint8_t, 16> bytes)
{
    // Only the marked bits are overwritten: FF in byte 6 becomes 4F, and FF in byte 8 becomes BF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 32 digits and 4
        // hyphens in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::string randomV4()
{
    std::array<std::uint8_t, 16> bytes{};
    try
    {
        // Both opening the source and drawing from it may throw.
        std::random_device source;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
        {
            const std::uint32_t word = source();
            for (std::size_t k = 0; k < 4; ++k)
                bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    catch (const std::exception&)
    {
        // No system random source: the clocks and a count of the calls, mixed, still differ
        // between runs and stations far more often than not.
        static std::uint64_t calls = 0;
        std::uint64_t state = static_cast<std::uint64_t>(
                                  std::chrono::system_clock::now().time_since_epoch().count()) ^
                              static_cast<std::uint64_t>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) *
                                  31 ^
                              ++calls;
        // Two words overwrite all 16 bytes, including those filled before the source failed.
        for (std::size_t i = 0; i < bytes.size(); i += 8)
        {
            const std::uint64_t word = mixed(state);
            for (std::size_t k = 0; k < 8; ++k)
                bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    return v4Text(bytes);
}

} // namespace uuid
