#include "sim/Faults.h"

#include "sim/Frames.h"

namespace sim
{

namespace
{

// Stray bytes after a reply, as line noise would leave them.
constexpr std::array<std::uint8_t, 3> kStrayBytes = {0x00, 0x00, 0x00};

} // namespace

void FaultPlan::arm(Fault fault, unsigned skip)
{
    armed_.push_back(Armed{fault, skip});
}

bool FaultPlan::take(Fault fault)
{
    bool fires = false;
    for (auto it = armed_.begin(); it != armed_.end();)
    {
        if (it->fault != fault)
        {
            ++it;
            continue;
        }
        if (!fires && it->skip == 0)
        {
            fires = true;
            it = armed_.erase(it);
            continue;
        }
        if (it->skip > 0)
            --it->skip;
        ++it;
    }
    if (fires)
        ++fired_[static_cast<std::size_t>(fault)];
    return fires;
}

ReplyFaults takeReplyFaults(FaultPlan& plan, bool wellFormed, std::size_t replyDataBytes)
{
    ReplyFaults f;
    if (wellFormed)
    {
        if (replyDataBytes > 0 && plan.take(Fault::FewerData))
            --f.dataBytes;
        if (plan.take(Fault::MoreData))
            ++f.dataBytes;
    }
    f.errorMark = plan.take(Fault::ErrorMark);
    f.wrongSequence = plan.take(Fault::WrongSequence);
    f.badChecksum = plan.take(Fault::BadChecksum);
    f.trailingBytes = plan.take(Fault::TrailingBytes);
    f.partial = plan.take(Fault::PartialReply);
    f.late = plan.take(Fault::LateReply);
    f.none = plan.take(Fault::NoReply);
    return f;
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
    if (faults.wrongSequence)
        sequence = static_cast<std::uint8_t>(0x10 | ((sequence - 1) & 0x0F)); // a stale one
    std::vector<std::uint8_t> bytes = wire::reply(sequence, area);
    if (faults.badChecksum)
    {
        std::uint8_t& low = bytes[bytes.size() - 3];
        low = static_cast<std::uint8_t>((low + 1) & 0x0F);
    }
    if (faults.trailingBytes)
        bytes.insert(bytes.end(), kStrayBytes.begin(), kStrayBytes.end());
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
