/*
 * Decides which armed faults fire at an opportunity and bends a module's reply accordingly. While
 * a request is served, takeReplyFaults asks the plan about each kind of reply fault and gathers
 * the outcome; faultyReply then applies it to the answer's bytes. Call faults go straight to
 * FaultPlan::take. Nothing here locks: the D2XX calls take faults with the simulator's mutex held.
 */
#include "sim/Faults.h"

#include "sim/Frames.h"

namespace sim
{

namespace
{

// Stray bytes after a reply, as line noise would leave them.
constexpr std::array<std::uint8_t, 3> kStrayBytes = {0x00, 0x00, 0x00};

} // namespace

// A position past the end is ignored. Later entries move down by one, as they do when take() drops
// a spent entry, so positions noted earlier no longer hold.
void FaultPlan::disarm(std::size_t position)
{
    if (position < armed_.size())
        armed_.erase(armed_.begin() + static_cast<std::ptrdiff_t>(position));
}

// Each matching entry counts this opportunity, but at most one fires. With A at skip 0 and B at
// skip 1, the first call fires A and brings B to 0, and the second fires B.
bool FaultPlan::take(Fault fault, Command command)
{
    bool fires = false;
    for (auto it = armed_.begin(); it != armed_.end();)
    {
        // Without a command, only entries armed for Any can match.
        const bool counts =
            it->fault == fault && (it->command == CommandKind::Any ||
                                   (command.has_value() && commandIs(it->command, *command)));
        if (!counts)
        {
            ++it;
            continue;
        }
        if (!fires && it->skip == 0)
        {
            fires = true;
            if (it->untilCleared)
                ++it;
            else
                it = armed_.erase(it);
            continue;
        }
        // Counts down even when an earlier entry has fired; an entry already at 0 then waits for
        // the next opportunity.
        if (it->skip > 0)
            --it->skip;
        ++it;
    }
    if (fires)
        ++fired_[static_cast<std::size_t>(fault)];
    return fires;
}

ReplyFaults takeReplyFaults(FaultPlan& plan, bool wellFormed, std::size_t replyDataBytes,
                            Command command)
{
    ReplyFaults f;
    const auto take = [&](Fault kind)
    {
        const bool fires = plan.take(kind, command);
        if (fires)
            f.fired |= faultBit(kind);
        return fires;
    };
    if (wellFormed)
    {
        // The size is tested first, so a reply without data neither uses up the fault nor counts
        // towards its skip, and the caller's data count cannot drop below zero.
        if (replyDataBytes > 0 && take(Fault::FewerData))
            --f.dataBytes;
        if (take(Fault::MoreData))
            ++f.dataBytes;
    }
    // Each kind is taken even if a later one, such as NoReply, will hide its effect.
    f.errorMark = take(Fault::ErrorMark);
    f.wrongSequence = take(Fault::WrongSequence);
    f.badChecksum = take(Fault::BadChecksum);
    f.trailingBytes = take(Fault::TrailingBytes);
    f.partial = take(Fault::PartialReply);
    f.late = take(Fault::LateReply);
    f.none = take(Fault::NoReply);
    return f;
}

// Register and FIFO commands match on the high nibble alone, the others on the whole byte.
bool commandIs(CommandKind kind, std::uint8_t command)
{
    switch (kind)
    {
    case CommandKind::Any:
        return true;
    case CommandKind::RegisterRead:
        return (command & 0xF0) == wire::kRegisterRead;
    case CommandKind::RegisterWrite:
        return (command & 0xF0) == wire::kRegisterWrite;
    case CommandKind::FifoRead:
        return (command & 0xF0) == wire::kFifoRead;
    case CommandKind::Implementation:
        return command == wire::kImplementation;
    case CommandKind::Identification:
        return command == wire::kIdentification;
    case CommandKind::Hello:
        return command == wire::kHello;
    case CommandKind::Restart:
        return command == wire::kRestart;
    }
    return false;
}

// False for faults whose calls offer no command: armed for a particular command kind, they would
// never fire.
bool faultSeesCommands(Fault f)
{
    switch (f)
    {
    case Fault::LibraryVersionFails:
    case Fault::DeviceListFails:
    case Fault::DeviceDetailFails:
    case Fault::OpenFails:
    case Fault::DriverVersionFails:
    case Fault::FlowControlFails:
        return false;
    default:
        return true;
    }
}

std::vector<std::uint8_t> faultyReply(std::uint8_t sequence, std::vector<std::uint8_t> area,
                                      const ReplyFaults& faults)
{
    if (faults.none)
        return {};
    if (faults.errorMark)
    {
        if (area.empty())
            area.push_back(wire::kErrorMark);
        else
            area.back() = wire::kErrorMark;
    }
    // One step back within 0x10 to 0x1F: 0x15 becomes 0x14, and 0x10 wraps to 0x1F.
    if (faults.wrongSequence)
        sequence = static_cast<std::uint8_t>(0x10 | ((sequence - 1) & 0x0F)); // a stale one
    std::vector<std::uint8_t> bytes = wire::reply(sequence, area);
    if (faults.badChecksum)
    {
        // Counted from the end, so this must precede the stray bytes. The mask keeps a nibble:
        // 0x0F becomes 0x00.
        std::uint8_t& low = bytes[bytes.size() - 3];
        low = static_cast<std::uint8_t>((low + 1) & 0x0F);
    }
    if (faults.trailingBytes)
        bytes.insert(bytes.end(), kStrayBytes.begin(), kStrayBytes.end());
    // Halves what is there, stray bytes included, rounding down.
    if (faults.partial)
        bytes.resize(bytes.size() / 2);
    return bytes;
}

const char* faultName(Fault f)
{
    switch (f)
    {
    case Fault::NoReply:
        return "NoReply";
    case Fault::PartialReply:
        return "PartialReply";
    case Fault::BadChecksum:
        return "BadChecksum";
    case Fault::WrongSequence:
        return "WrongSequence";
    case Fault::ErrorMark:
        return "ErrorMark";
    case Fault::FewerData:
        return "FewerData";
    case Fault::MoreData:
        return "MoreData";
    case Fault::TrailingBytes:
        return "TrailingBytes";
    case Fault::LateReply:
        return "LateReply";
    case Fault::WriteFails:
        return "WriteFails";
    case Fault::WriteShort:
        return "WriteShort";
    case Fault::QueueStatusFails:
        return "QueueStatusFails";
    case Fault::ReadFails:
        return "ReadFails";
    case Fault::ReadShort:
        return "ReadShort";
    case Fault::Unplug:
        return "Unplug";
    case Fault::LibraryVersionFails:
        return "LibraryVersionFails";
    case Fault::DeviceListFails:
        return "DeviceListFails";
    case Fault::DeviceDetailFails:
        return "DeviceDetailFails";
    case Fault::OpenFails:
        return "OpenFails";
    case Fault::DriverVersionFails:
        return "DriverVersionFails";
    case Fault::FlowControlFails:
        return "FlowControlFails";
    }
    return "?";
}

} // namespace sim
