// The fault plan and the reply faults on their own: which opportunity fires which armed fault,
// and the bytes a reply leaves with, fault by fault and in combination.
#include "SimTestBed.h"

#include "sim/Faults.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace simtest;
using sim::Fault;
using sim::FaultPlan;
using sim::ReplyFaults;

TEST(SimFaultPlan, EachArmedFaultFiresOnceAtItsOpportunity)
{
    // The number armed with a fault is how many opportunities of its own kind it lets pass before
    // it fires.
    struct Case
    {
        const char* name;
        std::vector<std::pair<Fault, unsigned>> armed;
        std::vector<Fault> offered;
        std::string fires; // one letter per offer: y fired, n not
    };
    // An offer fires at most one fault but counts for every fault armed for that kind. With skips
    // of 1 and 0, the first offer fires the second fault and uses up the skip of the first, which
    // fires at the next offer: "yyn". If a fired offer did not count for the others, it would be
    // "yny".
    const Case cases[] = {
        {"skip 0 fires at the first",
         {{Fault::NoReply, 0}},
         {Fault::NoReply, Fault::NoReply},
         "yn"},
        {"skip 2 fires at the third",
         {{Fault::NoReply, 2}},
         {Fault::NoReply, Fault::NoReply, Fault::NoReply, Fault::NoReply},
         "nnyn"},
        {"another kind is no opportunity",
         {{Fault::NoReply, 0}},
         {Fault::BadChecksum, Fault::ReadFails, Fault::NoReply},
         "nny"},
        {"two due at once fire one after the other",
         {{Fault::OpenFails, 0}, {Fault::OpenFails, 0}},
         {Fault::OpenFails, Fault::OpenFails, Fault::OpenFails},
         "yyn"},
        {"both count the same opportunities",
         {{Fault::ReadShort, 1}, {Fault::ReadShort, 0}},
         {Fault::ReadShort, Fault::ReadShort, Fault::ReadShort},
         "yyn"},
        {"kinds count apart",
         {{Fault::ErrorMark, 1}, {Fault::Unplug, 0}},
         {Fault::ErrorMark, Fault::Unplug, Fault::ErrorMark},
         "nyy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FaultPlan plan;
        for (const auto& [fault, skip] : c.armed)
            plan.arm(fault, skip);
        std::string fires;
        for (const Fault f : c.offered)
            fires += plan.take(f) ? 'y' : 'n';
        EXPECT_EQ(fires, c.fires);
        // Summed over all kinds, the tally must equal the number of offers that fired, so nothing
        // is counted twice or under a kind that was never offered.
        int total = 0;
        for (const int n : plan.fired())
            total += n;
        EXPECT_EQ(total, static_cast<int>(std::count(fires.begin(), fires.end(), 'y')));
    }
}

TEST(SimFaultPlan, ClearDisarmsButKeepsTheTally)
{
    FaultPlan plan;
    plan.arm(Fault::LateReply, 0);
    plan.arm(Fault::LateReply, 0);
    EXPECT_TRUE(plan.take(Fault::LateReply));
    plan.clear();
    EXPECT_FALSE(plan.take(Fault::LateReply));
    // The tally is indexed by the fault's enum value. It stays at 1: the first fault had fired,
    // and the second was disarmed before it could.
    EXPECT_EQ(plan.fired()[static_cast<std::size_t>(Fault::LateReply)], 1);
}

TEST(SimFaultPlan, DataFaultsCountOnlyTheRequestsTheyCanChange)
{
    struct Case
    {
        const char* name;
        Fault armed;
        bool wellFormed;
        std::size_t dataBytes;
        // Change in the number of data bytes of the reply: -1 for one less, 1 for one more, 0 when
        // the fault was not taken.
        int expected;
    };
    const Case cases[] = {
        {"fewer, with data", Fault::FewerData, true, 8, -1},
        {"fewer, without data", Fault::FewerData, true, 0, 0},
        {"fewer, malformed", Fault::FewerData, false, 8, 0},
        {"more, without data", Fault::MoreData, true, 0, 1},
        {"more, malformed", Fault::MoreData, false, 8, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FaultPlan plan;
        plan.arm(c.armed, 0);
        EXPECT_EQ(sim::takeReplyFaults(plan, c.wellFormed, c.dataBytes).dataBytes, c.expected);
        // Taking the fault again tells whether the request was an opportunity. If it was not, the
        // fault is still armed with no skips left and fires now; if it was, nothing is left to
        // fire.
        EXPECT_EQ(plan.take(c.armed), c.expected == 0) << "still armed when not counted";
    }

    FaultPlan both;
    both.arm(Fault::FewerData, 0);
    both.arm(Fault::MoreData, 0);
    both.arm(Fault::ErrorMark, 0);
    // The malformed request uses up only the error mark. The two data faults stay armed for the
    // well-formed request after it, where -1 and 1 add up to 0.
    const ReplyFaults f = sim::takeReplyFaults(both, false, 0);
    EXPECT_TRUE(f.errorMark) << "the byte faults count malformed frames too";
    EXPECT_EQ(sim::takeReplyFaults(both, true, 2).dataBytes, 0) << "one less and one more";
}

TEST(SimFaultPlan, ReplyBytesUnderEachFault)
{
    const std::uint8_t seq = 0x15;
    const Bytes area = {0x01, 0x02, 0x0E, 0x0F};
    const Bytes good = replyWithArea(seq, area);
    // The division rounds down, so a reply of odd length loses the middle byte too.
    const auto half = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); };
    auto withChecksumLow = [](Bytes b)
    {
        // The low nibble of the checksum is the third byte from the end. The mask keeps it a
        // nibble, so 0x0F turns into 0x00.
        b[b.size() - 3] = static_cast<std::uint8_t>((b[b.size() - 3] + 1) & 0x0F);
        return b;
    };
    const Bytes stray = {0x00, 0x00, 0x00};
    auto joined = [](Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* name;
        ReplyFaults faults;
        Bytes area;
        Bytes expected;
    };
    // Starts from a reply without faults and lets each case set only the ones it is about.
    const auto make = [](auto set)
    {
        ReplyFaults f;
        set(f);
        return f;
    };
    // The expected bytes fix the order in which faults apply. The error mark goes into the area
    // before the frame is built, so the frame around it is a proper one; without data, the mark
    // becomes the whole area. Stray bytes are appended to the finished frame, and the cut to half
    // comes last, so it counts them in the length. A missing reply overrides everything else.
    const Case cases[] = {
        {"none fired", {}, area, good},
        {"late: the right bytes", make([](ReplyFaults& f) { f.late = true; }), area, good},
        {"no reply", make([](ReplyFaults& f) { f.none = true; }), area, {}},
        {"error mark replaces the last nibble", make([](ReplyFaults& f) { f.errorMark = true; }),
         area, replyWithArea(seq, {0x01, 0x02, 0x0E, 0xF3})},
        {"error mark in a reply without data",
         make([](ReplyFaults& f) { f.errorMark = true; }),
         {},
         replyWithArea(seq, {0xF3})},
        {"wrong sequence: the one before", make([](ReplyFaults& f) { f.wrongSequence = true; }),
         area, replyWithArea(0x14, area)},
        {"bad checksum: low nibble one up", make([](ReplyFaults& f) { f.badChecksum = true; }),
         area, withChecksumLow(good)},
        {"trailing bytes", make([](ReplyFaults& f) { f.trailingBytes = true; }), area,
         joined(good, stray)},
        {"partial: the first half", make([](ReplyFaults& f) { f.partial = true; }), area,
         half(good)},
        {"partial of a reply with trailing bytes",
         make(
             [](ReplyFaults& f)
             {
                 f.trailingBytes = true;
                 f.partial = true;
             }),
         area, half(joined(good, stray))},
        {"error mark under a wrong sequence",
         make(
             [](ReplyFaults& f)
             {
                 f.errorMark = true;
                 f.wrongSequence = true;
             }),
         area, replyWithArea(0x14, {0x01, 0x02, 0x0E, 0xF3})},
        {"no reply wins over all",
         make(
             [](ReplyFaults& f)
             {
                 f.none = true;
                 f.trailingBytes = true;
                 f.errorMark = true;
             }),
         area,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::faultyReply(seq, c.area, c.faults), c.expected);
    }
    // The sequence before 0x10 is 0x1F and not 0x0F: only the low nibble steps back.
    ReplyFaults stale;
    stale.wrongSequence = true;
    EXPECT_EQ(sim::faultyReply(0x10, {}, stale), replyWithArea(0x1F, {})) << "wraps within 0x1_";
}

} // namespace
