/*
 * Turns the Device Status text into a record of separate fields. decodeDeviceStatus() splits the
 * UTF-8 text into characters, so that a character of several bytes does not shift the fields
 * behind it, and then reads each field at its fixed position. Positions beyond the end and
 * characters that are no digit leave their field at its default, so a short or damaged text still
 * gives a record.
 */
#include "autotest/DeviceStatus.h"

#include "link/VORN_LKX.h"

#include <array>
#include <optional>
#include <vector>

namespace autotest
{

namespace
{

// Character positions (from 0) of the decoded fields.
constexpr std::size_t kStatus1 = 2;
constexpr std::size_t kInit = 3;
constexpr std::size_t kFlagsHigh = 4;
constexpr std::size_t kFlagsLow = 5;

// The index is the status code, so the order of the texts matters.
constexpr std::array<const char*, 4> kInitTexts = {
    "bez chyby",
    "chyba boot FPGA",
    "InitFPGA - chyba checksum",
    "InitFPGA - chyba verifikace dat I/O desky",
};

// The first `count` characters of a UTF-8 text; a broken sequence counts as one character
// that is no digit.
std::vector<char32_t> characters(const std::string& text, std::size_t count)
{
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < count)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80)
        {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t more = (b & 0xE0) == 0xC0   ? 1
                           : (b & 0xF0) == 0xE0 ? 2
                           : (b & 0xF8) == 0xF0 ? 3
                                                : 0;
        // Keeps the payload bits of the lead byte: 0x1F with one following byte, 0x0F with two,
        // 0x07 with three. For example C3 A9 gives 0x03 here, and the loop makes it (0x03 << 6) |
        // 0x29 = 0xE9.
        char32_t c = b & (0x3F >> more);
        std::size_t j = 1;
        for (; j <= more && i + j < text.size(); ++j)
        {
            const auto n = static_cast<unsigned char>(text[i + j]);
            if ((n & 0xC0) != 0x80)
                break;
            c = (c << 6) | (n & 0x3F);
        }
        // j reaches more + 1 only when every continuation byte was there. A stray byte has more =
        // 0 and also becomes U+FFFD.
        out.push_back(more > 0 && j == more + 1 ? c : U'\uFFFD');
        // Skips only the bytes accepted, so the byte that broke a sequence is read again as the
        // start of the next character.
        i += j;
    }
    return out;
}

std::optional<int> hexDigit(const std::vector<char32_t>& chars, std::size_t at)
{
    if (at >= chars.size())
        return std::nullopt;
    const char32_t c = chars[at];
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    return std::nullopt;
}

} // namespace

std::string initStatusText(int code)
{
    // The range is tested while the code is still signed; cast first, a negative one would become
    // a huge index.
    if (code < 0 || code >= static_cast<int>(kInitTexts.size()))
        return "???";
    return kInitTexts[static_cast<std::size_t>(code)];
}

DecodedDeviceStatus decodeDeviceStatus(const std::string& text)
{
    DecodedDeviceStatus d;
    d.raw = text;
    const std::vector<char32_t> c = characters(text, 6);

    // The RAM code is compared as it stands; a character beyond ASCII matches no known code.
    std::string ram;
    for (std::size_t i = 0; i < 2 && i < c.size(); ++i)
        ram.push_back(c[i] < 0x80 ? static_cast<char>(c[i]) : '?');
    d.ramText = VORNLKX_RamText(ram);

    // Bit 0 is running and bit 1 the I/O power: '3' sets both, '2' means stopped with the power
    // good.
    if (const auto s = hexDigit(c, kStatus1))
    {
        d.running = (*s & 1) != 0;
        d.ioPowerOk = (*s & 2) != 0;
    }
    // Only the digits 0 to 3 are codes; a hexadecimal letter is not.
    if (kInit < c.size() && c[kInit] >= U'0' && c[kInit] <= U'3')
        d.initStatus = static_cast<int>(c[kInit] - U'0');
    d.initText = d.initStatus ? initStatusText(*d.initStatus) : "???";
    if (const auto f = hexDigit(c, kFlagsLow))
        d.flags = static_cast<std::uint8_t>(*f);
    // Only the lowest bit of the high digit is used, so '1' and '3' both give true.
    if (const auto f = hexDigit(c, kFlagsHigh))
        d.dipSwitch2 = (*f & 1) != 0;
    return d;
}

} // namespace autotest
