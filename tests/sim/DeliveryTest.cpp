// How replies cross to the host: whole after the latency, or in USB packets by time and by
// queue polls. First the receive queue on its own, then the link reading replies delivered
// piecewise through the simulator.
#include "SimTestBed.h"

#include "link/FTDI_RQ9.h"
#include "sim/ReceiveQueue.h"

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace simtest;
using sim::Delivery;
using sim::ReceiveQueue;

Bytes counting(std::size_t n, std::uint8_t first = 0)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// A poll of the queue at a tick and the count it must show.
struct Poll
{
    std::uint32_t at;
    std::size_t visible;
};

TEST(SimReceiveQueue, ReplyCrossesWholeOrPacketByPacket)
{
    struct Case
    {
        const char* name;
        Delivery delivery;
        std::size_t bytes;
        std::vector<Poll> polls; // the reply is sent to arrive at tick 100
    };
    const Case cases[] = {
        {"whole after its latency", {}, 262, {{99, 0}, {100, 262}}},
        {"packets without gaps arrive together", {64, 0, 0}, 262, {{99, 0}, {100, 262}}},
        {"a packet every 16 ms, 62 bytes each",
         {64, 16, 0},
         262,
         {{100, 62}, {115, 62}, {116, 124}, {132, 186}, {147, 186}, {148, 248}, {164, 262}}},
        {"a late reader catches up by time alone", {64, 16, 0}, 262, {{500, 262}}},
        {"one packet per poll",
         {8, 0, 1},
         20,
         {{99, 0}, {100, 6}, {100, 12}, {100, 18}, {100, 20}, {100, 20}}},
        {"two polls per packet", {8, 0, 2}, 12, {{100, 0}, {100, 6}, {100, 6}, {100, 12}}},
        {"polls before a packet is due do not count",
         {8, 5, 1},
         12,
         {{100, 6}, {101, 6}, {104, 6}, {105, 12}}},
        {"packets of two bytes or less carry one byte", {2, 0, 1}, 3, {{100, 1}, {100, 2}}},
        {"the chip's full-speed packet", {64, 0, 1}, 130, {{100, 62}, {100, 124}, {100, 130}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReceiveQueue q;
        q.setDelivery(c.delivery);
        q.send(counting(c.bytes), 100);
        for (const Poll& p : c.polls)
            EXPECT_EQ(q.poll(p.at), p.visible) << "poll at " << p.at;
    }
}

TEST(SimReceiveQueue, ReadingIsNoPoll)
{
    ReceiveQueue byPolls;
    byPolls.setDelivery({8, 0, 1});
    byPolls.send(counting(12), 100);
    EXPECT_EQ(byPolls.visible(200), 0u) << "only a poll lets a polled packet through";
    EXPECT_EQ(byPolls.poll(200), 6u);
    EXPECT_EQ(byPolls.visible(200), 6u);

    ReceiveQueue byTime;
    byTime.setDelivery({8, 10, 0});
    byTime.send(counting(12), 100);
    EXPECT_EQ(byTime.visible(110), 12u) << "time lets packets through for a read as well";
}

TEST(SimReceiveQueue, BytesKeepTheirOrderBehindAReplyStillCrossing)
{
    ReceiveQueue q;
    q.setDelivery({8, 10, 0});
    q.send(counting(12, 0), 100);
    q.send(counting(6, 100), 100);
    q.inject({0xEE});
    EXPECT_EQ(q.poll(100), 6u) << "the second reply and the raw byte wait behind the first";
    EXPECT_EQ(q.poll(110), 6u + 6u + 6u + 1u);

    Bytes all(19);
    q.take(all.data(), 4);
    q.take(all.data() + 4, 15);
    Bytes expected = counting(12, 0);
    const Bytes second = counting(6, 100);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back(0xEE);
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(q.empty());
}

TEST(SimReceiveQueue, TakingPartOfWhatCrossedLeavesTheRest)
{
    ReceiveQueue q;
    q.setDelivery({8, 0, 1});
    q.send(counting(12), 0);
    ASSERT_EQ(q.poll(0), 6u);
    Bytes b(4);
    q.take(b.data(), 4);
    EXPECT_EQ(b, counting(4));
    EXPECT_EQ(q.visible(0), 2u);
    EXPECT_EQ(q.poll(0), 8u);
    Bytes rest(8);
    q.take(rest.data(), 8);
    EXPECT_EQ(rest, counting(8, 4));
    EXPECT_TRUE(q.empty());
}

TEST(SimReceiveQueue, PacketTimesSurviveTheTickCounterWrap)
{
    ReceiveQueue q;
    q.setDelivery({64, 16, 0});
    q.send(counting(130), 0xFFFFFFF8u);
    EXPECT_EQ(q.poll(0xFFFFFFF7u), 0u);
    EXPECT_EQ(q.poll(0xFFFFFFF8u), 62u);
    EXPECT_EQ(q.poll(0x00000007u), 62u);
    EXPECT_EQ(q.poll(0x00000008u), 124u);
    EXPECT_EQ(q.poll(0x00000018u), 130u);
}

// The link's exchange against a module whose replies come in pieces: the link polls the queue
// until the whole reply is there, so any delivery that finishes within the reply wait works.
class SimDelivery : public SimTest
{
protected:
    TD2XX_Handle h = nullptr;
    std::array<std::uint8_t, 128> text{};

    void SetUp() override
    {
        SimTest::SetUp();
        Clock::start(10000, 1); // every tick reading moves the clock on by 1 ms
        addModule();
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<std::uint8_t>(0x20 + i % 0x5F);
        simulator.setIdentification(0, text);
        deviceCount();
        h = open(0);
    }

    void TearDown() override
    {
        EXPECT_TRUE(simulator.overlaps().empty());
        EXPECT_TRUE(simulator.closedHandleCalls().empty());
        SimTest::TearDown();
    }
};

TEST_F(SimDelivery, LinkReadsTheIdentificationHoweverItCrosses)
{
    const Delivery deliveries[] = {
        {},          {64, 0, 0}, {64, 16, 0}, {64, 0, 1},
        {64, 16, 3}, {8, 1, 1},  {3, 0, 1}, // one byte per poll: 262 polls
    };
    for (const Delivery& d : deliveries)
    {
        SCOPED_TRACE("packet " + std::to_string(d.packetBytes) + ", ms " +
                     std::to_string(d.msPerPacket) + ", polls " + std::to_string(d.pollsPerPacket));
        simulator.setDelivery(0, d);
        std::string got;
        std::string_view result;
        ASSERT_TRUE(RQ9_ReadIdentification(h, got, result)) << result;
        EXPECT_EQ(got, std::string(text.begin(), text.end()));
        EXPECT_EQ(queued(h), 0u) << "nothing left for the next exchange";
    }
}

TEST_F(SimDelivery, DeliverySlowerThanTheReplyWaitFailsTheExchange)
{
    // Five packets 300 ms apart: the wait ends with four of them queued.
    simulator.setDelivery(0, {64, 300, 0});
    std::string got;
    std::string_view result;
    EXPECT_FALSE(RQ9_ReadIdentification(h, got, result));
    EXPECT_EQ(result, RQ9_TEXT_CHYBA_HLAVICKY);
}

} // namespace
