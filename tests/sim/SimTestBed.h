// Test bed of the simulator's own tests: a virtual clock, frames built by hand and a fixture
// that installs a simulator and talks to it through its D2XX call table.
#pragma once

#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace simtest
{

using Bytes = std::vector<std::uint8_t>;

// Every reading returns `now` and then moves it on by `step` ms; with step 0 the clock stands
// still until a test moves it.
struct Clock
{
    static inline std::atomic<std::uint32_t> now{0};
    static inline std::atomic<std::uint32_t> step{0};
    static std::uint32_t tick() { return now.fetch_add(step.load()); }
    static void start(std::uint32_t at, std::uint32_t stepMs = 0)
    {
        now = at;
        step = stepMs;
        Cas_Zdroj = &tick;
    }
    static void advance(std::uint32_t ms) { now += ms; }
};

// A one-shot count-down latch on a mutex and a condition variable. std::latch is not used:
// the MinGW run-time's atomic wait (no futex on Windows) can miss the count-down and sleep
// for ever.
class Latch
{
public:
    explicit Latch(int count) : count_(count) {}
    void count_down()
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0 && --count_ == 0)
            zero_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        zero_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    int count_;
};

inline std::uint8_t lowNibble(unsigned v)
{
    return static_cast<std::uint8_t>(v & 0x0F);
}
inline std::uint8_t highNibble(unsigned v)
{
    return static_cast<std::uint8_t>((v >> 4) & 0x0F);
}

// A request as the host writes it: delimiters, start, sequence, body, checksum, end.
inline Bytes request(std::uint8_t seq, const Bytes& body)
{
    Bytes r{0xFF, 0xF8, seq};
    unsigned sum = seq;
    for (const auto b : body)
    {
        r.push_back(b);
        sum += b;
    }
    r.insert(r.end(), {0xF7, lowNibble(sum), highNibble(sum), 0xF9, 0xFF});
    return r;
}

// A reply with the given nibble area, checksummed over the sequence and the area.
inline Bytes replyWithArea(std::uint8_t seq, const Bytes& area)
{
    Bytes r{0xFA, seq};
    unsigned sum = seq;
    for (const auto b : area)
    {
        r.push_back(b);
        sum += b;
    }
    r.insert(r.end(), {0xF7, lowNibble(sum), highNibble(sum), 0xFB});
    return r;
}

// A reply carrying data bytes, each as its low then its high nibble.
inline Bytes reply(std::uint8_t seq, const Bytes& data)
{
    Bytes area;
    for (const auto b : data)
    {
        area.push_back(lowNibble(b));
        area.push_back(highNibble(b));
    }
    return replyWithArea(seq, area);
}

// The data bytes of a reply (nibble pairs between the sequence and the checksum mark).
inline Bytes dataOf(const Bytes& r)
{
    Bytes data;
    if (r.size() < 6)
        return data;
    for (std::size_t i = 2; i + 1 < r.size() - 4; i += 2)
        data.push_back(static_cast<std::uint8_t>(r[i] | (r[i + 1] << 4)));
    return data;
}

inline std::uint8_t addressLow(std::uint8_t a)
{
    return static_cast<std::uint8_t>(0x10 | (a & 0x0F));
}
inline std::uint8_t addressHigh(std::uint8_t a)
{
    return static_cast<std::uint8_t>(0x10 | (a >> 4));
}

inline Bytes fifoReadBody(std::uint8_t port, int n)
{
    return {static_cast<std::uint8_t>(0x20 + n - 1), addressLow(port), addressHigh(port)};
}

inline Bytes registerReadBody(std::uint8_t first, int n)
{
    return {static_cast<std::uint8_t>(0x30 + n - 1), addressLow(first), addressHigh(first)};
}

inline Bytes registerWriteBody(std::uint8_t first, const Bytes& data)
{
    Bytes body{static_cast<std::uint8_t>(0x50 + data.size() - 1), addressLow(first),
               addressHigh(first)};
    for (const auto b : data)
    {
        body.push_back(lowNibble(b));
        body.push_back(highNibble(b));
    }
    return body;
}

class SimTest : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    const TD2XX& d2xx = sim::Simulator::api();

    void SetUp() override
    {
        Clock::start(10000);
        sim::install(simulator);
    }

    void TearDown() override
    {
        sim::uninstall();
        Cas_ObnovitSystemovy();
    }

    int addModule(const std::string& serial = "312345",
                  const std::string& description = "VORN-7241")
    {
        sim::ModuleSpec setup;
        setup.serial = serial;
        setup.description = description;
        return simulator.addModule(setup);
    }

    std::uint32_t deviceCount()
    {
        std::uint32_t n = 0;
        EXPECT_EQ(d2xx.CreateDeviceInfoList(&n), D2XX_OK);
        return n;
    }

    TD2XX_Handle open(int index)
    {
        TD2XX_Handle h = nullptr;
        EXPECT_EQ(d2xx.Open(index, &h), D2XX_OK) << "device " << index;
        return h;
    }

    void send(TD2XX_Handle h, Bytes frame)
    {
        std::uint32_t written = 0;
        ASSERT_EQ(d2xx.Write(h, frame.data(), static_cast<std::uint32_t>(frame.size()), &written),
                  D2XX_OK);
        ASSERT_EQ(written, frame.size());
    }

    std::uint32_t queued(TD2XX_Handle h)
    {
        std::uint32_t n = 0;
        EXPECT_EQ(d2xx.GetQueueStatus(h, &n), D2XX_OK);
        return n;
    }

    // Everything the host can read right now.
    Bytes readAll(TD2XX_Handle h)
    {
        Bytes r(queued(h));
        std::uint32_t got = 0;
        EXPECT_EQ(d2xx.Read(h, r.data(), static_cast<std::uint32_t>(r.size()), &got), D2XX_OK);
        r.resize(got);
        return r;
    }

    Bytes exchange(TD2XX_Handle h, const Bytes& frame)
    {
        send(h, frame);
        return readAll(h);
    }
};

} // namespace simtest
