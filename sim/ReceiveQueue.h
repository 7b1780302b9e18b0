// The receive queue of one channel A: bytes the module has sent, in the order sent, each
// becoming visible to the host when it has crossed the USB, whole or packet by packet. Time is
// handed in by the caller; the queue never reads a clock.
#pragma once

#include "sim/Simulator.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim
{

class ReceiveQueue
{
public:
    using Tick = std::uint32_t;

    void setDelivery(const Delivery& delivery) { delivery_ = delivery; }

    // Bytes the module sends that reach the chip at `at`; they cross in packets when the
    // delivery says so. Nothing behind them becomes visible before they have all crossed.
    void send(std::vector<std::uint8_t> bytes, Tick at);
    // Bytes as if they had arrived long ago: visible at once and whole, in their place.
    void inject(std::vector<std::uint8_t> bytes);

    // FT_GetQueueStatus at `now`: packets that are due cross (those that wait for polls count
    // this one), and the number of bytes the host may read is given.
    std::size_t poll(Tick now);
    // The bytes readable at `now` without a poll: what crossed by time alone.
    std::size_t visible(Tick now);
    // Takes `count` bytes into `out`; `count` must not exceed what visible() or poll() gave.
    void take(std::uint8_t* out, std::size_t count);

    void clear() { chunks_.clear(); }
    bool empty() const { return chunks_.empty(); }

private:
    // One send, as it crosses: bytes [0, crossed) are visible, [0, taken) already read.
    struct Chunk
    {
        std::vector<std::uint8_t> bytes;
        std::size_t crossed = 0;
        std::size_t taken = 0;
        Tick nextDue = 0;        // when the next packet (or the whole send) may cross
        std::uint32_t polls = 0; // polls counted towards the next packet
    };

    void advance(Tick now, bool isPoll);
    std::size_t countVisible() const;
    std::size_t bytesPerPacket() const;

    Delivery delivery_;
    std::deque<Chunk> chunks_;
};

} // namespace sim
