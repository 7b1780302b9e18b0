// When replies become visible and how the receive queue hands them out, on a virtual clock.
#include "SimTestBed.h"

namespace
{

using namespace simtest;

// Checks when a reply becomes readable and in what order and portions the receive queue gives
// bytes out. Each test starts with one open module, sends frames, moves the clock and compares the
// queue with frames built by hand. The base SetUp must run first, because it starts the clock and
// installs the simulator that the following calls talk to.
class SimTiming : public SimTest
{
protected:
    TD2XX_Handle h = nullptr;
    const Bytes hello10 = request(0x10, {0xEB});
    const Bytes hello11 = request(0x11, {0xEB});

    void SetUp() override
    {
        SimTest::SetUp();
        addModule();
        deviceCount();
        h = open(0);
    }

    static Bytes joined(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(SimTiming, ReplyBecomesVisibleWhenTheLatencyHasPassed)
{
    simulator.setLatencyMs(5);
    send(h, hello10);
    Clock::advance(4);
    EXPECT_EQ(queued(h), 0u);
    std::uint8_t b[8];
    // Starts at 99 so that the 0 below proves Read stored a count.
    std::uint32_t got = 99;
    EXPECT_EQ(d2xx.Read(h, b, sizeof b, &got), D2XX_OK);
    EXPECT_EQ(got, 0u) << "nothing to read yet";
    Clock::advance(1);
    EXPECT_EQ(readAll(h), reply(0x10, {}));
}

TEST_F(SimTiming, LateReplyArrives1500msAfterItsRequest)
{
    simulator.armFault(sim::Fault::LateReply);
    send(h, hello10);
    Clock::advance(1499);
    EXPECT_EQ(queued(h), 0u);
    Clock::advance(1);
    EXPECT_EQ(readAll(h), reply(0x10, {}));
}

TEST_F(SimTiming, RepliesQueueBehindALateOne)
{
    simulator.armFault(sim::Fault::LateReply);
    send(h, hello10);
    Clock::advance(1100); // the host gave up and sends its next request
    send(h, hello11);
    EXPECT_EQ(queued(h), 0u) << "the bytes come in the order they were sent";
    // 1100 + 400 = 1500 ms after the first request: the late reply falls due and releases the one
    // held behind it.
    Clock::advance(400);
    EXPECT_EQ(readAll(h), joined(reply(0x10, {}), reply(0x11, {})));
}

TEST_F(SimTiming, QueueKeepsBytesUntilTheyAreRead)
{
    send(h, request(0x10, registerReadBody(0, 2)));
    // Two data bytes travel as four nibbles, so the frame has 6 + 4 = 10 bytes and the first read
    // leaves 6.
    const Bytes good = reply(0x10, {0, 0});
    Clock::advance(5000);
    ASSERT_EQ(queued(h), good.size());

    Bytes part(4);
    std::uint32_t got = 0;
    ASSERT_EQ(d2xx.Read(h, part.data(), 4, &got), D2XX_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(queued(h), good.size() - 4);

    Bytes rest(100);
    ASSERT_EQ(d2xx.Read(h, rest.data(), 100, &got), D2XX_OK);
    EXPECT_EQ(got, good.size() - 4) << "asked for more, given what there is";
    rest.resize(got);
    EXPECT_EQ(joined(part, rest), good);
    EXPECT_EQ(queued(h), 0u);
}

TEST_F(SimTiming, RawBytesAreVisibleAtOnceAndKeepTheirPlace)
{
    simulator.setLatencyMs(3);
    const Bytes noise = {0x01, 0x02, 0x03};
    simulator.queueRaw(0, noise);
    EXPECT_EQ(queued(h), noise.size());
    send(h, hello10);
    EXPECT_EQ(queued(h), noise.size());
    Clock::advance(3);
    EXPECT_EQ(readAll(h), joined(noise, reply(0x10, {})));
}

TEST_F(SimTiming, LatencySurvivesTheTickCounterWrap)
{
    Clock::start(0xFFFFFFF0u);
    // The due time wraps: 0xFFFFFFF0 + 0x20 = 0x10. A plain "now >= due" would show the reply at
    // once.
    simulator.setLatencyMs(0x20);
    send(h, hello10);
    Clock::advance(0x0F); // 0xFFFFFFFF
    EXPECT_EQ(queued(h), 0u);
    Clock::advance(0x10); // 0x0000000F
    EXPECT_EQ(queued(h), 0u);
    Clock::advance(1);
    EXPECT_EQ(readAll(h), reply(0x10, {}));
}

TEST_F(SimTiming, HostPollingOnASteppingClockSeesTheReplyAfterTheLatency)
{
    // As the link waits: poll, read the tick, repeat; the clock moves 1 ms per reading.
    Clock::start(50000, 1);
    simulator.setLatencyMs(20);
    send(h, hello10);
    const std::uint32_t t0 = Cas_GetTickCount();
    std::uint32_t n = 0;
    // Six bytes is a whole reply without data; the tick limit ends the loop if it never comes.
    while (n < 6 && Cas_GetTickCount() - t0 <= 1000)
        n = queued(h);
    const std::uint32_t waited = Cas_GetTickCount() - t0;
    EXPECT_EQ(n, 6u);
    // Each clock reading adds 1 ms, wherever it is made, so the wait is checked as a range around
    // 20.
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 25u);
}

} // namespace
