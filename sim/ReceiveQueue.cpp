#include "sim/ReceiveQueue.h"

#include <algorithm>
#include <cstring>

namespace sim
{

namespace
{

// Whether the tick `now` has reached `at`; the 32-bit counter wraps, so by signed distance.
bool reached(ReceiveQueue::Tick now, ReceiveQueue::Tick at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

} // namespace

void ReceiveQueue::send(std::vector<std::uint8_t> bytes, Tick at)
{
    if (bytes.empty())
        return;
    Chunk c;
    c.bytes = std::move(bytes);
    c.nextDue = at;
    chunks_.push_back(std::move(c));
}

void ReceiveQueue::inject(std::vector<std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    Chunk c;
    c.bytes = std::move(bytes);
    c.crossed = c.bytes.size();
    chunks_.push_back(std::move(c));
}

std::size_t ReceiveQueue::bytesPerPacket() const
{
    return delivery_.packetBytes > kUsbStatusBytes ? delivery_.packetBytes - kUsbStatusBytes : 1u;
}

void ReceiveQueue::advance(Tick now, bool isPoll)
{
    const bool packets = delivery_.packetBytes > 0;
    const bool byPolls = packets && delivery_.pollsPerPacket > 0;
    bool pollSpent = !isPoll;
    for (Chunk& c : chunks_)
    {
        while (c.crossed < c.bytes.size())
        {
            if (!reached(now, c.nextDue))
                return;
            if (!packets)
            {
                c.crossed = c.bytes.size();
                break;
            }
            if (byPolls)
            {
                // One poll counts once, towards the packet at the head of the queue.
                if (pollSpent)
                    return;
                pollSpent = true;
                if (++c.polls < delivery_.pollsPerPacket)
                    return;
                c.polls = 0;
            }
            c.crossed = std::min(c.bytes.size(), c.crossed + bytesPerPacket());
            // Time alone lets a late reader catch up packet by packet; a polled packet starts
            // the next one's wait when it is seen.
            c.nextDue = (byPolls ? now : c.nextDue) + delivery_.msPerPacket;
        }
    }
}

std::size_t ReceiveQueue::countVisible() const
{
    std::size_t n = 0;
    for (const Chunk& c : chunks_)
    {
        n += c.crossed - c.taken;
        if (c.crossed < c.bytes.size())
            break; // holds back all behind it
    }
    return n;
}

std::size_t ReceiveQueue::poll(Tick now)
{
    advance(now, true);
    return countVisible();
}

std::size_t ReceiveQueue::visible(Tick now)
{
    advance(now, false);
    return countVisible();
}

void ReceiveQueue::take(std::uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count && !chunks_.empty())
    {
        Chunk& c = chunks_.front();
        const std::size_t part = std::min(count - done, c.crossed - c.taken);
        if (part == 0)
            break;
        std::memcpy(out + done, c.bytes.data() + c.taken, part);
        c.taken += part;
        done += part;
        if (c.taken == c.bytes.size())
            chunks_.pop_front();
    }
}

} // namespace sim
