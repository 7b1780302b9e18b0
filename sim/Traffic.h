// The traffic ring: the newest records of what the modules were asked, written by the calls
// while they serve a request and read by a viewer at its own pace. It has a lock of its own,
// taken after the simulator's, so that a reader never holds up the simulator's calls for longer
// than one record's copy; its storage is made once, when it is first switched on.
#pragma once

#include "sim/Simulator.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim
{

class TrafficRing
{
public:
    explicit TrafficRing(std::size_t capacity = kTrafficKept) : capacity_(capacity) {}

    // On: records are kept from now on. Off: they are forgotten; the numbering goes on.
    void enable(bool on);
    bool enabled() const { return on_.load(std::memory_order_relaxed); }
    // Numbers the record and keeps it in place of the oldest once the ring is full.
    void push(TrafficRecord record);
    // The records numbered above `after` still held, oldest first, into `out` (cleared first);
    // gives the newest number so far.
    std::uint64_t copySince(std::uint64_t after, std::vector<TrafficRecord>& out) const;

private:
    const std::size_t capacity_;
    std::atomic<bool> on_{false};
    mutable std::mutex mutex_; // guards slots_, newest_ and oldestKept_
    std::vector<TrafficRecord> slots_;
    std::uint64_t newest_ = 0;
    std::uint64_t oldestKept_ = 1; // records below it were forgotten when the ring was off
};

} // namespace sim
