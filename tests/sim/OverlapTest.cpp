// Two threads on one handle: what the simulator records as overlapping use. The threads are
// stepped through with latches and the clock is virtual, so every interleaving is exact.
#include "SimTestBed.h"

#include <functional>
#include <thread>

namespace
{

using namespace simtest;

class SimOverlaps : public SimTest
{
protected:
    TD2XX_Handle h = nullptr;
    TD2XX_Handle other = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        addModule("312345");
        addModule("307731");
        deviceCount();
        h = open(0);
        other = open(2);
    }
};

TEST_F(SimOverlaps, CallIntoAnotherThreadsOpenExchangeIsRecorded)
{
    struct Case
    {
        const char* name;
        bool unanswered;            // A's request never gets its reply
        std::function<void()> then; // what thread A does after its write
        bool elsewhere;             // B calls on the other module's handle
        std::size_t expected;
    };
    const Case cases[] = {
        {"B polls while A waits for its reply", false, [] {}, false, 1},
        {"B after A read the whole reply", false, [this] { readAll(h); }, false, 0},
        // The link reads a reply once; after that read its exchange is over, however much came.
        {"B after A read only part of the reply", false,
         [this]
         {
             std::uint8_t b[5]; // of the six the hello reply has
             std::uint32_t n = 0;
             d2xx.Read(h, b, sizeof b, &n);
         },
         false, 0},
        {"B at the last millisecond of A's wait", true, [] { Clock::advance(1000); }, false, 1},
        {"B after A's wait ran out", true, [] { Clock::advance(1001); }, false, 0},
        {"B on another module's handle", false, [] {}, true, 0},
    };
    std::uint8_t seq = 0x10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = simulator.overlaps().size();
        if (c.unanswered)
            simulator.armFault(sim::Fault::NoReply);
        Latch written(1), probed(1);
        std::thread a(
            [&]
            {
                send(h, request(seq, {0xEB}));
                c.then();
                written.count_down();
                probed.wait(); // A stays alive, and its exchange stays as it is, until B has called
            });
        std::thread b(
            [&]
            {
                written.wait();
                queued(c.elsewhere ? other : h);
                probed.count_down();
            });
        a.join();
        b.join();
        const auto records = simulator.overlaps();
        EXPECT_EQ(records.size() - before, c.expected);
        if (records.size() > before)
        {
            EXPECT_NE(records.back().find("FT_GetQueueStatus"), std::string::npos)
                << records.back();
        }

        // Back to a quiet handle for the next case.
        Clock::advance(2000);
        readAll(h);
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
    }
}

TEST_F(SimOverlaps, ExchangeEndsWithAFreshWriteOrACloseOfItsThread)
{
    Latch done(1), probed(1);
    std::thread a(
        [&]
        {
            send(h, request(0x10, {0xEB}));
            send(h, request(0x11, {0xEB})); // the first exchange ends here
            readAll(h);                     // and the second with this read
            done.count_down();
            probed.wait();
        });
    std::thread b(
        [&]
        {
            done.wait();
            queued(h);
            probed.count_down();
        });
    a.join();
    b.join();
    EXPECT_TRUE(simulator.overlaps().empty());

    std::thread writer([&] { send(h, request(0x12, {0xEB})); });
    writer.join();
    // The writing thread is gone, but its exchange is not over: the main thread closing the
    // handle cuts into it.
    EXPECT_EQ(d2xx.Close(h), D2XX_OK);
    EXPECT_EQ(simulator.overlaps().size(), 1u);
}

TEST_F(SimOverlaps, OneThreadNeverOverlapsItself)
{
    simulator.armFault(sim::Fault::NoReply);
    send(h, request(0x10, {0xEB}));
    queued(h);
    send(h, request(0x11, {0xEB}));
    std::uint32_t word = 0;
    d2xx.GetDriverVersion(h, &word);
    readAll(h);
    EXPECT_TRUE(simulator.overlaps().empty());
}

// A clock that holds the first thread reading it once armed, so that the thread stays inside
// its simulator call while the test goes on.
struct HeldClock
{
    static inline std::atomic<bool> armed{false};
    static inline Latch* entered = nullptr;
    static inline Latch* release = nullptr;
    static std::uint32_t tick()
    {
        if (armed.exchange(false))
        {
            entered->count_down();
            release->wait();
        }
        return Clock::now.load();
    }
};

TEST_F(SimOverlaps, TwoThreadsInsideCallsOnOneHandleAtOnceAreRecorded)
{
    Latch entered(1), release(1);
    HeldClock::entered = &entered;
    HeldClock::release = &release;
    HeldClock::armed = true;
    Cas_Zdroj = &HeldClock::tick;

    std::thread a(
        [&]
        {
            std::uint32_t n = 0;
            EXPECT_EQ(d2xx.GetQueueStatus(h, &n), D2XX_OK);
        });
    entered.wait(); // A is inside FT_GetQueueStatus now

    std::uint32_t word = 0;
    EXPECT_EQ(d2xx.GetDriverVersion(other, &word), D2XX_OK);
    EXPECT_TRUE(simulator.overlaps().empty()) << "another handle is no overlap";
    // This call completes while A is still held: the simulator is not locked meanwhile.
    EXPECT_EQ(d2xx.GetDriverVersion(h, &word), D2XX_OK);
    release.count_down();
    a.join();

    const auto records = simulator.overlaps();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("FT_GetDriverVersion"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("FT_GetQueueStatus"), std::string::npos) << records[0];
}

} // namespace
