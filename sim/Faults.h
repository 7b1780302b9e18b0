// The fault plan: which faults are armed, when an armed one fires, and what the faults that
// fire at one request do to its reply. No time, no threads, no devices: the simulator offers
// each opportunity and carries out what comes back.
#pragma once

#include "sim/Simulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim
{

// The command byte of the exchange an opportunity belongs to; none outside an exchange.
using Command = std::optional<std::uint8_t>;

// Armed faults and the tally of those that fired. take(kind, command) offers one opportunity of
// that kind: every armed fault of the kind that waits for no command or for this one counts it,
// and the first one due fires; it is disarmed then unless it fires until cleared.
class FaultPlan
{
public:
    void arm(Fault fault, unsigned skip) { arm(FaultArming{fault, skip}); }
    void arm(const FaultArming& arming) { armed_.push_back(arming); }
    void clear() { armed_.clear(); }
    void disarm(std::size_t position);
    bool take(Fault fault, Command command = std::nullopt);
    const std::vector<FaultArming>& armed() const { return armed_; }
    // Since the plan was made; clear() leaves the tally alone.
    const std::array<int, kFaultKinds>& fired() const { return fired_; }

private:
    std::vector<FaultArming> armed_;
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
    std::uint32_t fired = 0; // faultBit of each
};

// Offers one request frame to the plan. FewerData counts only well-formed requests whose reply
// carries data, MoreData only well-formed ones, the others every frame that reaches here.
ReplyFaults takeReplyFaults(FaultPlan& plan, bool wellFormed, std::size_t replyDataBytes,
                            Command command = std::nullopt);

// The bytes the module sends for a reply with this sequence byte and nibble area, as the
// faults leave them; empty when nothing is sent. A late reply has the right bytes: lateness
// is the sender's business.
std::vector<std::uint8_t> faultyReply(std::uint8_t sequence, std::vector<std::uint8_t> area,
                                      const ReplyFaults& faults);

} // namespace sim
