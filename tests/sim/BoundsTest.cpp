// What the simulator keeps stays bounded however long it runs: handles are forgotten after
// their close (and still refused), misuse reports are capped and counted, and the records of
// traffic keep only the newest.
#include "SimTestBed.h"

#include <string>

namespace
{

using namespace simtest;

// Repeats opens, refused calls and writes far beyond what the simulator keeps, then checks the
// size of its records and which entries are left. The fixture adds one module, and the tests reach
// it through index 0. Each test picks its counts so that a limit is passed by a known amount,
// which lets it name the exact oldest or newest entry.
class SimBounds : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        addModule();
        deviceCount();
    }
};

TEST_F(SimBounds, HandlesAreForgottenAfterTheirCloseAndStillRefused)
{
    const TD2XX_Handle first = open(0);
    ASSERT_EQ(d2xx.Close(first), D2XX_OK);
    TD2XX_Handle last = nullptr;
    for (int i = 0; i < 10000; ++i)
    {
        last = open(0);
        ASSERT_EQ(d2xx.SetFlowControl(last, D2XX_FLOW_RTS_CTS, 0x11, 0x13), D2XX_OK);
        ASSERT_EQ(d2xx.Close(last), D2XX_OK);
    }
    EXPECT_EQ(simulator.openHandles(), 0);
    EXPECT_EQ(simulator.opensTotal(), 10001);
    const auto flow = simulator.flowControlCalls();
    EXPECT_EQ(flow.size(), 64u) << "the newest only";
    EXPECT_EQ(flow.back().serial, "312345A");

    std::uint32_t n = 0;
    // The handle closed last is still remembered, so its report names the serial. The first one
    // has been pushed out by 10000 later closes and is reported as unknown.
    EXPECT_EQ(d2xx.GetQueueStatus(last, &n), D2XX_INVALID_HANDLE);
    EXPECT_EQ(d2xx.GetQueueStatus(first, &n), D2XX_INVALID_HANDLE)
        << "a handle long forgotten is still no handle";
    const auto records = simulator.closedHandleCalls();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("closed handle"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("312345A"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("unknown handle"), std::string::npos) << records[1];
    EXPECT_TRUE(simulator.overlaps().empty());
}

TEST_F(SimBounds, MisuseReportsAreKeptUpToAHundredAndCountedBeyond)
{
    const TD2XX_Handle h = open(0);
    ASSERT_EQ(d2xx.Close(h), D2XX_OK);
    std::uint32_t n = 0;
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(d2xx.GetQueueStatus(h, &n), D2XX_INVALID_HANDLE);
    const auto records = simulator.closedHandleCalls();
    // A hundred reports and one closing line that counts the other 150 - 100 = 50.
    ASSERT_EQ(records.size(), 101u);
    EXPECT_NE(records[99].find("FT_GetQueueStatus"), std::string::npos) << records[99];
    EXPECT_EQ(records[100], "and 50 more");
}

TEST_F(SimBounds, TrafficRecordsKeepTheNewest)
{
    const TD2XX_Handle h = open(0);
    constexpr std::size_t kKept = 1u << 16;
    // Empty writes carry no request: they fill the record of writes alone, so the 16 real writes
    // below must push out old entries.
    for (std::size_t i = 0; i < kKept; ++i)
        ASSERT_NO_FATAL_FAILURE(send(h, {}));

    // Many requests to a write, each one writing its number to register 0x20.
    constexpr std::size_t kPerWrite = 4100;
    // 16 * 4100 = 65600 requests, 64 more than the 65536 kept.
    constexpr std::size_t kWrites = 16;
    Bytes last;
    for (std::size_t w = 0; w < kWrites; ++w)
    {
        last.clear();
        for (std::size_t k = 0; k < kPerWrite; ++k)
        {
            const std::size_t i = w * kPerWrite + k;
            const Bytes frame = request(static_cast<std::uint8_t>(0x10 + i % 16),
                                        registerWriteBody(0x20, {static_cast<std::uint8_t>(i)}));
            last.insert(last.end(), frame.begin(), frame.end());
        }
        ASSERT_NO_FATAL_FAILURE(send(h, last));
        readAll(h);
    }
    const auto requests = simulator.requests(0);
    const auto writes = simulator.writes(0);
    ASSERT_EQ(requests.size(), kKept);
    ASSERT_EQ(writes.size(), kKept);
    constexpr std::size_t kTotal = kPerWrite * kWrites;
    EXPECT_EQ(requests.back().data, Bytes{static_cast<std::uint8_t>(kTotal - 1)});
    // Request 64 is the oldest one left, with data 0x40; the newest is 65599, whose low byte is
    // 0x3F.
    EXPECT_EQ(requests.front().data, Bytes{static_cast<std::uint8_t>(kTotal - kKept)})
        << "the oldest went";
    EXPECT_EQ(writes.back(), last);
}

} // namespace
