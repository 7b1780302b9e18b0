/*
 * Keeps numbered traffic records in a ring where record n lies in slot (n - 1) % capacity_, so a
 * reader finds what it missed by number alone.
 */
#include "sim/Traffic.h"

#include <algorithm>

namespace sim
{

void TrafficRing::enable(bool on)
{
    std::lock_guard lock(mutex_);
    if (on && slots_.empty())
        slots_.resize(capacity_);
    if (!on)
        oldestKept_ = newest_ + 1;
    on_.store(on, std::memory_order_relaxed);
}

void TrafficRing::push(TrafficRecord record)
{
    std::lock_guard lock(mutex_);
    if (slots_.empty())
        return;
    record.number = ++newest_;
    slots_[(record.number - 1) % capacity_] = record;
}

std::uint64_t TrafficRing::copySince(std::uint64_t after, std::vector<TrafficRecord>& out) const
{
    out.clear();
    std::lock_guard lock(mutex_);
    if (slots_.empty())
        return newest_;
    std::uint64_t first = std::max(after + 1, oldestKept_);
    // With capacity_ 4 and newest_ 6, records 1 and 2 are overwritten, so the copy starts at 3.
    if (newest_ > capacity_)
        first = std::max<std::uint64_t>(first, newest_ - capacity_ + 1);
    for (std::uint64_t n = first; n <= newest_; ++n)
        out.push_back(slots_[(n - 1) % capacity_]);
    return newest_;
}

} // namespace sim
