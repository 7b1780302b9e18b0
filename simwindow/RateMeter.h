// Exchanges per second for the traffic view: the running count of records is sampled on every
// refresh, and the rate is the count's growth over the last window of at least a second. The
// tick is the 32-bit millisecond counter, so the elapsed time is an unsigned difference that
// stays right across its wrap.
#pragma once

#include <cstdint>

namespace simwindow
{

class RateMeter
{
public:
    static constexpr std::uint32_t kWindowMs = 1000;

    void update(std::uint64_t count, std::uint32_t tick)
    {
        last_ = count;
        if (!started_)
        {
            started_ = true;
            count0_ = count;
            tick0_ = tick;
            return;
        }
        const std::uint32_t elapsed = tick - tick0_;
        if (elapsed < kWindowMs)
            return;
        rate_ = static_cast<double>(count - count0_) * 1000.0 / elapsed;
        count0_ = count;
        tick0_ = tick;
    }

    // The next window starts here: after an idle spell, so that the first exchanges are not
    // spread over the time nothing was asked.
    void rebase(std::uint64_t count, std::uint32_t tick)
    {
        started_ = true;
        count0_ = count;
        last_ = count;
        tick0_ = tick;
    }

    // Unknown again: the next update starts a window and the rate reads 0 until it closes.
    void restart()
    {
        started_ = false;
        rate_ = 0.0;
    }

    double perSecond() const { return rate_; }
    // Nothing to count: the rate reads 0 and no exchange came in the window now open, so the
    // figure cannot change until the count grows.
    bool idle() const { return rate_ == 0.0 && last_ == count0_; }

private:
    bool started_ = false;
    std::uint64_t count0_ = 0;
    std::uint64_t last_ = 0; // the count at the latest update
    std::uint32_t tick0_ = 0;
    double rate_ = 0.0;
};

} // namespace simwindow
