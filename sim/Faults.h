// The fault plan: which faults are armed, when an armed one fires, and what the faults that
// fire at one request do to its reply. No time, no threads, no devices: the simulator offers
// each opportunity and carries out what comes back.
#pragma once

#include "sim/Simulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim
{

// Armed faults and the tally of those that fired. take(kind) offers one opportunity of that
// kind: every armed fault of the kind counts it, the first one due fires and is disarmed.
class FaultPlan
{
public:
    void arm(Fault fault, unsigned skip);
    void clear() { armed_.clear(); }
    bool take(Fault fault);
    // Since the plan was made; clear() leaves the tally alone.
    const std::array<int, kFaultKinds>& fired() const { return fired_; }

private:
    struct Armed
    {
        Fault fault;
        unsigned skip;
    };
    std::vector<Armed> armed_;
    std::array<int, kFaultKinds> fired_{};
};

// The exchange faults that fired at one request frame.
struct ReplyFaults
{
    int dataBytes = 0; // -1 FewerData, +1 MoreData (both at once cancel out)
    bool errorMark = false;
    bool wrongSequence = false;
    bool badChecksum = false;
    bool trailingBytes = false;
    bool partial = false;
    bool late = false;
    bool none = false;
};

// Offers one request frame to the plan. FewerData counts only well-formed requests whose reply
// carries data, MoreData only well-formed ones, the others every frame that reaches here.
ReplyFaults takeReplyFaults(FaultPlan& plan, bool wellFormed, std::size_t replyDataBytes);

// The bytes the module sends for a reply with this sequence byte and nibble area, as the
// faults leave them; empty when nothing is sent. A late reply has the right bytes: lateness
// is the sender's business.
std::vector<std::uint8_t> faultyReply(std::uint8_t sequence, std::vector<std::uint8_t> area,
                                      const ReplyFaults& faults);

} // namespace sim
