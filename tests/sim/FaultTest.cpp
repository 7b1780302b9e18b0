// Armed faults, each as the host sees it through the driver calls.
#include "SimTestBed.h"

#include <functional>

namespace
{

using namespace simtest;
using sim::Fault;

// Sums the bytes between the opening mark and the four closing ones, then compares the low eight
// bits with the two checksum nibbles, low nibble first. For FA 13 F7 03 01 FB the sum is 0x13 and
// the nibbles give 0x03 | 0x01 << 4, also 0x13. It does not bound the nibbles themselves, so
// BadChecksum checks their range separately.
bool checksumHolds(const Bytes& r)
{
    // Six bytes is a reply without data. Anything shorter has no complete checksum, and below four
    // bytes the unsigned size() - 4 would wrap round.
    if (r.size() < 6)
        return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < r.size() - 4; ++i)
        sum += r[i];
    return (sum & 0xFF) == static_cast<unsigned>(r[r.size() - 3] | (r[r.size() - 2] << 4));
}

int firedCount(const sim::Simulator& s, Fault f)
{
    return s.faultsFired()[static_cast<std::size_t>(f)];
}

// One module, channel A open, registers 0x20.. holding known bytes.
class SimFaults : public SimTest
{
protected:
    TD2XX_Handle h = nullptr;
    // Sequence byte of the latest request. readTwoReply() builds its expectation from it, so it
    // has to stay untouched until that reply has been compared.
    std::uint8_t seq = 0x10;
    // Three bytes although the reads ask for two: MoreData needs a known value in the register
    // that follows.
    const Bytes stored = {0x5A, 0xC3, 0x7E};

    void SetUp() override
    {
        SimTest::SetUp();
        addModule();
        deviceCount();
        h = open(0);
        // The reply goes into a local first. Within one EXPECT_EQ the order of evaluation is open,
        // and reply(seq, ...) could otherwise see seq before nextSeq() has stepped it.
        const Bytes r = exchange(h, request(nextSeq(), registerWriteBody(0x20, stored)));
        ASSERT_EQ(r, reply(seq, {}));
    }

    // Steps through 0x10 to 0x1F and wraps: 0x1F + 1 is 0x20, its low nibble is 0, so 0x10
    // follows.
    std::uint8_t nextSeq()
    {
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return seq;
    }

    Bytes readTwoRequest() { return request(nextSeq(), registerReadBody(0x20, 2)); }
    // Expected answer to the most recent readTwoRequest(); call it after the request and before
    // the next nextSeq().
    Bytes readTwoReply() const { return reply(seq, {stored[0], stored[1]}); }

    // A read of registers 0x20 and 0x21 on `on`; what is visible at once.
    Bytes readTwo(TD2XX_Handle on) { return exchange(on, readTwoRequest()); }
    Bytes readTwo() { return readTwo(h); }
    Bytes hello() { return exchange(h, request(nextSeq(), {0xEB})); }
};

TEST_F(SimFaults, ExchangeFaultsShowInTheReplyBytes)
{
    using Check = std::function<void(const Bytes& atOnce, const Bytes& later, const Bytes& good,
                                     std::uint8_t seq)>;
    // Each check gets what was readable at once, what turned up after the wait, the undisturbed
    // reply and the sequence byte of the request. An ASSERT inside a check leaves only that
    // lambda, so the loop still goes on to its later steps and cases.
    struct Case
    {
        Fault fault;
        Check check;
    };
    const Case cases[] = {
        {Fault::NoReply,
         [](const Bytes& now, const Bytes& later, const Bytes&, std::uint8_t)
         {
             EXPECT_TRUE(now.empty());
             EXPECT_TRUE(later.empty());
         }},
        {Fault::PartialReply,
         [](const Bytes& now, const Bytes& later, const Bytes& good, std::uint8_t)
         {
             ASSERT_FALSE(now.empty());
             // Has to hold before the next line, which takes now.size() bytes from good and would
             // run past its end if now were longer.
             ASSERT_LT(now.size(), good.size());
             EXPECT_EQ(now, Bytes(good.begin(), good.begin() + static_cast<long>(now.size())));
             EXPECT_TRUE(later.empty()) << "the rest never comes";
         }},
        {Fault::BadChecksum,
         [](const Bytes& now, const Bytes& later, const Bytes& good, std::uint8_t)
         {
             ASSERT_EQ(now.size(), good.size());
             EXPECT_FALSE(checksumHolds(now));
             // Only the two checksum nibbles, third and second from the end, may differ. In this
             // ten-byte reply these are bytes 7 and 8.
             for (std::size_t i = 0; i < now.size(); ++i)
             {
                 if (i != now.size() - 3 && i != now.size() - 2)
                 {
                     EXPECT_EQ(now[i], good[i]) << "byte " << i;
                 }
             }
             EXPECT_LE(now[now.size() - 3], 0x0F);
             EXPECT_LE(now[now.size() - 2], 0x0F);
             EXPECT_TRUE(later.empty());
         }},
        {Fault::WrongSequence,
         [](const Bytes& now, const Bytes&, const Bytes& good, std::uint8_t seq)
         {
             ASSERT_EQ(now.size(), good.size());
             // The sequence byte is wrong but still legal, and the checksum matches it. Only a
             // comparison with the request's own byte can tell this reply from a good one.
             EXPECT_NE(now[1], seq);
             EXPECT_GE(now[1], 0x10);
             EXPECT_LE(now[1], 0x1F);
             EXPECT_TRUE(checksumHolds(now));
             EXPECT_EQ(dataOf(now), dataOf(good));
         }},
        {Fault::ErrorMark,
         [](const Bytes& now, const Bytes&, const Bytes&, std::uint8_t seq)
         {
             // Seven bytes are an empty reply plus one mark. This also keeps the search below,
             // from byte 2 up to the 0xF7, from being an empty range.
             ASSERT_GE(now.size(), 7u);
             EXPECT_EQ(now.front(), 0xFA);
             EXPECT_EQ(now[1], seq);
             EXPECT_EQ(now.back(), 0xFB);
             EXPECT_EQ(now[now.size() - 4], 0xF7);
             EXPECT_TRUE(checksumHolds(now));
             EXPECT_NE(std::find(now.begin() + 2, now.end() - 4, 0xF3), now.end() - 4);
         }},
        {Fault::FewerData, [](const Bytes& now, const Bytes&, const Bytes&, std::uint8_t seq)
         { EXPECT_EQ(now, reply(seq, {0x5A})); }},
        {Fault::MoreData,
         [](const Bytes& now, const Bytes&, const Bytes&, std::uint8_t seq) {
             EXPECT_EQ(now, reply(seq, {0x5A, 0xC3, 0x7E})) << "the next register comes along";
         }},
        {Fault::TrailingBytes,
         [](const Bytes& now, const Bytes& later, const Bytes& good, std::uint8_t)
         {
             // The complete reply comes first and three extra bytes follow its 0xFB, so a host
             // that looks for the end mark at the very end of what it read does not find it.
             ASSERT_EQ(now.size(), good.size() + 3);
             EXPECT_EQ(Bytes(now.begin(), now.begin() + static_cast<long>(good.size())), good);
             EXPECT_NE(now.back(), 0xFB);
             EXPECT_TRUE(later.empty());
         }},
        {Fault::LateReply,
         [](const Bytes& now, const Bytes& later, const Bytes& good, std::uint8_t)
         {
             EXPECT_TRUE(now.empty());
             EXPECT_EQ(later, good);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(sim::faultName(c.fault));
        simulator.armFault(c.fault);
        const Bytes atOnce = readTwo();
        // Two virtual seconds bring out a late reply. Draining the queue afterwards also keeps one
        // case's bytes out of the next.
        Clock::advance(2000);
        const Bytes later = readAll(h);
        c.check(atOnce, later, readTwoReply(), seq);
        EXPECT_EQ(firedCount(simulator, c.fault), 1);

        const Bytes again = readTwo();
        EXPECT_EQ(again, readTwoReply()) << "fires only once";
    }
}

TEST_F(SimFaults, WrongSequenceStillEchoesASequenceByte)
{
    // Both ends of the legal range, where a neighbouring value could fall outside: 0x1F + 1 would
    // be 0x20.
    for (const std::uint8_t s : {0x10, 0x1F})
    {
        simulator.armFault(Fault::WrongSequence);
        const Bytes r = exchange(h, request(s, {0xEB}));
        ASSERT_EQ(r.size(), 6u);
        EXPECT_NE(r[1], s);
        EXPECT_GE(r[1], 0x10);
        EXPECT_LE(r[1], 0x1F);
    }
}

TEST_F(SimFaults, UnplugTakesTheModuleAwayAtTheRequest)
{
    simulator.armFault(Fault::Unplug);
    // The write would turn 0x5A into 0x00, so finding 0x5A afterwards proves that the module left
    // before acting on the request.
    send(h, request(nextSeq(), registerWriteBody(0x20, {0x00})));
    std::uint32_t n = 0;
    EXPECT_EQ(d2xx.GetQueueStatus(h, &n), D2XX_IO_ERROR);
    EXPECT_EQ(deviceCount(), 0u);
    EXPECT_EQ(simulator.registers(0)[0x20], 0x5A) << "the request was not carried out";
    EXPECT_EQ(firedCount(simulator, Fault::Unplug), 1);

    simulator.replug(0);
    // One module counts as two devices, one per channel; index 0 is channel A again.
    ASSERT_EQ(deviceCount(), 2u);
    // Reading needs a fresh handle. The stored bytes are expected back, so this unplug and replug
    // leaves the registers as they were.
    const TD2XX_Handle fresh = open(0);
    const Bytes r = readTwo(fresh);
    EXPECT_EQ(r, readTwoReply());
}

TEST_F(SimFaults, CallFaultsFailTheirCallOnce)
{
    using Call = std::function<TD2XX_Status()>;
    Bytes hello = request(0x10, {0xEB});
    std::uint32_t word = 0;
    std::uint8_t buffer[64];
    const struct
    {
        Fault fault;
        Call call;
    } cases[] = {
        {Fault::LibraryVersionFails, [&] { return d2xx.GetLibraryVersion(&word); }},
        {Fault::DeviceListFails, [&] { return d2xx.CreateDeviceInfoList(&word); }},
        {Fault::DeviceDetailFails,
         [&]
         {
             std::uint32_t f = 0, t = 0, i = 0, l = 0;
             char serial[16], description[64];
             TD2XX_Handle hh = nullptr;
             return d2xx.GetDeviceInfoDetail(0, &f, &t, &i, &l, serial, description, &hh);
         }},
        {Fault::OpenFails,
         [&]
         {
             // Opens the module's other channel, so h stays usable for the calls below. A
             // successful open is closed at once to keep the handle count at one.
             TD2XX_Handle b = nullptr;
             const TD2XX_Status s = d2xx.Open(1, &b);
             if (s == D2XX_OK)
                 d2xx.Close(b);
             return s;
         }},
        {Fault::DriverVersionFails, [&] { return d2xx.GetDriverVersion(h, &word); }},
        {Fault::FlowControlFails,
         [&] { return d2xx.SetFlowControl(h, D2XX_FLOW_RTS_CTS, 0x11, 0x13); }},
        {Fault::WriteFails, [&]
         { return d2xx.Write(h, hello.data(), static_cast<std::uint32_t>(hello.size()), &word); }},
        {Fault::QueueStatusFails, [&] { return d2xx.GetQueueStatus(h, &word); }},
        {Fault::ReadFails, [&] { return d2xx.Read(h, buffer, sizeof buffer, &word); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(sim::faultName(c.fault));
        simulator.armFault(c.fault);
        // The same call runs twice: the armed fault takes the first and the second must succeed,
        // which shows the fault is used up.
        EXPECT_NE(c.call(), D2XX_OK);
        EXPECT_EQ(c.call(), D2XX_OK);
        EXPECT_EQ(firedCount(simulator, c.fault), 1);
    }
    EXPECT_EQ(simulator.openHandles(), 1) << "the failed open left nothing behind";
}

TEST_F(SimFaults, FailedOrShortWriteSendsNothing)
{
    // Drops the write recorded during SetUp, so that the empty lists at the end speak for this
    // test alone.
    simulator.clearRecords();
    Bytes hello = request(nextSeq(), {0xEB});
    const auto length = static_cast<std::uint32_t>(hello.size());
    std::uint32_t written = 99;

    simulator.armFault(Fault::WriteFails);
    EXPECT_NE(d2xx.Write(h, hello.data(), length, &written), D2XX_OK);
    EXPECT_EQ(written, 0u);
    simulator.armFault(Fault::WriteShort);
    EXPECT_EQ(d2xx.Write(h, hello.data(), length, &written), D2XX_OK);
    // The call reports success with one byte missing, 8 of 9 here, so the count is the only sign.
    // The incomplete frame must neither be recorded nor answered.
    EXPECT_EQ(written, length - 1);

    Clock::advance(2000);
    EXPECT_EQ(queued(h), 0u);
    EXPECT_TRUE(simulator.writes(0).empty());
    EXPECT_TRUE(simulator.requests(0).empty());
}

TEST_F(SimFaults, FailedOrShortReadLeavesTheRestQueued)
{
    // A read that finds nothing cannot come out short; the fault waits for one that can.
    simulator.armFault(Fault::ReadShort);
    std::uint8_t nothing[4];
    std::uint32_t none = 99;
    EXPECT_EQ(d2xx.Read(h, nothing, sizeof nothing, &none), D2XX_OK);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(firedCount(simulator, Fault::ReadShort), 0);
    // The unused ReadShort is still armed; it is removed so that the reads below meet only the
    // faults armed for them.
    simulator.clearFaults();

    send(h, readTwoRequest());
    const Bytes good = readTwoReply();
    const auto n = static_cast<std::uint32_t>(good.size());
    Bytes got(n);
    std::uint32_t count = 99;

    simulator.armFault(Fault::ReadFails);
    EXPECT_NE(d2xx.Read(h, got.data(), n, &count), D2XX_OK);
    EXPECT_EQ(count, 0u);
    // A failed read consumes nothing: all ten bytes are still there for the next attempt.
    EXPECT_EQ(queued(h), n);

    simulator.armFault(Fault::ReadShort);
    ASSERT_EQ(d2xx.Read(h, got.data(), n, &count), D2XX_OK);
    ASSERT_EQ(count, n - 1);
    EXPECT_EQ(Bytes(got.begin(), got.end() - 1), Bytes(good.begin(), good.end() - 1));
    // The short read took nine of ten bytes. The last one, the 0xFB end mark, stays queued and
    // comes with the next read.
    EXPECT_EQ(readAll(h), Bytes{good.back()});
}

TEST_F(SimFaults, SkipCountPassesThatManyOpportunities)
{
    // With a skip count of 2 the read and the hello pass unharmed, the third request gets the bad
    // checksum and the fourth is normal again.
    simulator.armFault(Fault::BadChecksum, 2);
    Bytes r = readTwo();
    EXPECT_EQ(r, readTwoReply());
    r = hello();
    EXPECT_EQ(r, reply(seq, {})) << "any request counts";
    EXPECT_FALSE(checksumHolds(readTwo()));
    r = readTwo();
    EXPECT_EQ(r, readTwoReply());
}

TEST_F(SimFaults, FewerDataWaitsForARequestWithReplyData)
{
    simulator.armFault(Fault::FewerData);
    // Two faults of one kind can be armed side by side. The hello carries no reply data and uses
    // up neither; the first read meets one, the second read the other, which skips one
    // opportunity.
    simulator.armFault(Fault::FewerData, 1);
    Bytes r = hello();
    EXPECT_EQ(r, reply(seq, {}));
    r = readTwo();
    EXPECT_EQ(r, reply(seq, {0x5A}));
    r = readTwo();
    EXPECT_EQ(r, reply(seq, {0x5A})) << "the second armed one";
    r = readTwo();
    EXPECT_EQ(r, readTwoReply());
    EXPECT_EQ(firedCount(simulator, Fault::FewerData), 2);
}

TEST_F(SimFaults, ClearedFaultsNeverFire)
{
    simulator.armFault(Fault::NoReply);
    simulator.armFault(Fault::OpenFails);
    simulator.clearFaults();
    const Bytes r = readTwo();
    EXPECT_EQ(r, readTwoReply());
    // Counters of every kind are compared with zero, so a cleared fault that still fired would
    // show even where no reply revealed it.
    EXPECT_EQ(simulator.faultsFired(), (std::array<int, sim::kFaultKinds>{}));
}

} // namespace
