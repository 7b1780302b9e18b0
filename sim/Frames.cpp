/*
 * Turns the host's raw bytes into request frames and builds the replies that go back.
 * splitRequests finds the frame borders and hands the bytes between them to decode, which checks
 * the checksum and lets decodeBody interpret the command. A damaged frame is still returned,
 * marked by its flags, so the caller can tell one that can be answered from one that cannot. For
 * the way back, replyDataSize gives the data length, nibbles spreads data into an area, and reply
 * wraps that area.
 */
#include "sim/Frames.h"

namespace sim::wire
{

namespace
{

bool isNibble(std::uint8_t b)
{
    return b <= 0x0F;
}
bool isAddressNibble(std::uint8_t b)
{
    return b >= 0x10 && b <= 0x1F;
}

bool decodeAddress(std::uint8_t low, std::uint8_t high, std::uint8_t& address)
{
    if (!isAddressNibble(low) || !isAddressNibble(high))
        return false;
    // Low nibble first: 0x1E, 0x1D gives 0x0E | 0xD0 = 0xDE, register 222.
    address = static_cast<std::uint8_t>((low - 0x10) | ((high - 0x10) << 4));
    return true;
}

// The command body: the command byte and what follows it up to the checksum mark.
bool decodeBody(const std::uint8_t* body, std::size_t length, Request& r)
{
    r.command = body[0];
    const std::size_t n = (r.command & 0x0F) + 1u;
    switch (r.command & 0xF0)
    {
    case kFifoRead:
    case kRegisterRead:
        return length == 3 && decodeAddress(body[1], body[2], r.address);
    case kRegisterWrite:
        // Each data byte takes two nibbles, so command 0x51 (n = 2) needs a body of 7 bytes. The
        // length is tested first, which keeps the reads of body within bounds.
        if (length != 3 + 2 * n || !decodeAddress(body[1], body[2], r.address))
            return false;
        for (std::size_t k = 0; k < n; ++k)
        {
            const std::uint8_t low = body[3 + 2 * k];
            const std::uint8_t high = body[4 + 2 * k];
            if (!isNibble(low) || !isNibble(high))
                return false;
            r.data.push_back(static_cast<std::uint8_t>(low | (high << 4)));
        }
        return true;
    default:
        return length == 1 && (r.command == kImplementation || r.command == kIdentification ||
                               r.command == kHello || r.command == kRestart);
    }
}

// Everything between 0xF8 and 0xF9: sequence, body, checksum mark and the two checksum nibbles.
Frame decode(const std::uint8_t* content, std::size_t length, bool delimited)
{
    Frame f;
    if (length == 0 || !isAddressNibble(content[0]))
        return f;
    f.addressable = true;
    f.request.sequence = content[0];
    // Five is the shortest content: sequence, command, mark and two checksum nibbles. It also
    // guarantees decodeBody at least one byte. The sequence is already stored, so a frame rejected
    // from here on stays addressable.
    if (!delimited || length < 5 || content[length - 3] != kChecksumMark)
        return f;
    const std::uint8_t low = content[length - 2];
    const std::uint8_t high = content[length - 1];
    if (!isNibble(low) || !isNibble(high))
        return f;
    unsigned sum = 0;
    for (std::size_t i = 0; i < length - 3; ++i)
        sum += content[i];
    if ((sum & 0xFF) != static_cast<unsigned>(low | (high << 4)))
        return f;
    // Decoded into a separate request, so a body that fails halfway leaves only the sequence in
    // the frame.
    Request r;
    r.sequence = f.request.sequence;
    if (decodeBody(content + 1, length - 4, r))
    {
        f.wellFormed = true;
        f.request = std::move(r);
    }
    return f;
}

} // namespace

std::vector<Frame> splitRequests(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<Frame> frames;
    std::size_t i = 0;
    while (i < count)
    {
        if (bytes[i] != kRequestStart)
        {
            ++i;
            continue;
        }
        const bool opened = i > 0 && bytes[i - 1] == kDelimiter;
        // A frame runs to its end mark; another start or a delimiter cuts it short.
        std::size_t j = i + 1;
        while (j < count && bytes[j] != kRequestEnd && bytes[j] != kRequestStart &&
               bytes[j] != kDelimiter)
            ++j;
        const bool ended = j < count && bytes[j] == kRequestEnd;
        const bool closed = ended && j + 1 < count && bytes[j + 1] == kDelimiter;
        frames.push_back(decode(bytes + i + 1, j - i - 1, opened && closed));
        // A frame cut short resumes at the byte that cut it, since that may be the next start
        // mark. One delimiter can close a frame and open the next.
        i = ended ? j + 1 : j;
    }
    return frames;
}

std::size_t replyDataSize(const Request& request)
{
    switch (request.command & 0xF0)
    {
    case kFifoRead:
    case kRegisterRead:
        return (request.command & 0x0Fu) + 1u;
    default:
        break;
    }
    // Register writes, hello and restart fall through to 0: their reply has no data.
    if (request.command == kImplementation)
        return kImplementationBytes;
    if (request.command == kIdentification)
        return kIdentificationBytes;
    return 0;
}

std::vector<std::uint8_t> nibbles(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> r;
    r.reserve(data.size() * 2);
    for (const std::uint8_t b : data)
    {
        r.push_back(b & 0x0F);
        r.push_back(static_cast<std::uint8_t>(b >> 4));
    }
    return r;
}

std::vector<std::uint8_t> reply(std::uint8_t sequence, const std::vector<std::uint8_t>& area)
{
    std::vector<std::uint8_t> r;
    r.reserve(area.size() + 6);
    r.push_back(kReplyStart);
    r.push_back(sequence);
    unsigned sum = sequence;
    for (const std::uint8_t b : area)
    {
        r.push_back(b);
        sum += b;
    }
    r.push_back(kChecksumMark);
    // The sum is sent modulo 256, low nibble first: sequence 0x10 with area 0x0E, 0x0D sums to
    // 0x2B and goes out as 0x0B, 0x02.
    r.push_back(static_cast<std::uint8_t>(sum & 0x0F));
    r.push_back(static_cast<std::uint8_t>((sum >> 4) & 0x0F));
    r.push_back(kReplyEnd);
    return r;
}

} // namespace sim::wire
