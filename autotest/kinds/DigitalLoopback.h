// The digital loopback step: patterns written to DOUT and read back on DIN, wired to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace autotest
{

struct StepKindEntry;

inline constexpr std::size_t kMaxPatterns = 256;

struct DigitalLoopbackStep
{
    std::vector<std::uint8_t> patterns; // written to DOUT, expected back on DIN
    unsigned settleMs = 0;              // between the write and the read

    static StepKindEntry entry(); // "digital_loopback"
};

} // namespace autotest
