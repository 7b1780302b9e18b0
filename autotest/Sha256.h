// SHA-256 (FIPS 180-4), for the fingerprint of a test plan's content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace autotest
{

class Sha256
{
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest; the object is spent afterwards (update again only after reset()).
    std::array<std::uint8_t, 32> finish();
    void reset();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> h_{};
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes hashed so far
};

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

} // namespace autotest
