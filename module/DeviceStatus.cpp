#include "module/DeviceStatus.h"

#include "link/VORN_LKX.h"
#include "platform/Text.h"

#include <array>
#include <optional>

namespace modul
{

namespace
{

// Character positions (from 0) of the decoded fields.
constexpr std::size_t kStatus1 = 2;
constexpr std::size_t kInit = 3;
constexpr std::size_t kFlagsHigh = 4;
constexpr std::size_t kFlagsLow = 5;

constexpr std::array<const char*, 4> kInitTexts = {
    "bez chyby",
    "chyba boot FPGA",
    "InitFPGA - chyba checksum",
    "InitFPGA - chyba verifikace dat I/O desky",
};

// Both letter cases count, so 'a' and 'A' give 10. nullopt covers a text too short to reach the
// position as well as a character that is no digit, so callers need no length check of their own.
std::optional<int> hexDigit(const std::u32string& chars, std::size_t at)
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

struct BitTexts
{
    const char* set;
    const char* clear;
};

BitTexts textsOf(StatusBit bit)
{
    switch (bit)
    {
    case StatusBit::Running:
        return {"1 (RUN)", "0 (IDLE)"};
    case StatusBit::IoPower:
    case StatusBit::P04:
        return {bit == StatusBit::IoPower ? "1 (v pořádku)" : "1 (OK)", "0 (chyba)"};
    case StatusBit::P06:
        return {"1 (aktivováno)", "0 (deaktivováno)"};
    case StatusBit::P22:
    case StatusBit::P23:
        return {"1 (H)", "0 (L)"};
    case StatusBit::DipSwitch2:
        break;
    }
    // DipSwitch2 leaves the switch so that the function returns on every path, also for a value
    // outside the enumeration.
    return {"1 (ON)", "0 (OFF)"};
}

} // namespace

std::optional<bool> statusBit(const DecodedDeviceStatus& d, StatusBit bit)
{
    // Bit n of the low flags digit: with a digit of 5 (0101), P04 and P22 are true, P06 and P23
    // false. A digit that never decoded gives nullopt, not false.
    auto flag = [&d](int n) -> std::optional<bool>
    {
        if (!d.flags)
            return std::nullopt;
        return ((*d.flags >> n) & 1u) != 0;
    };
    switch (bit)
    {
    case StatusBit::Running:
        return d.running;
    case StatusBit::IoPower:
        return d.ioPowerOk;
    case StatusBit::P04:
        return flag(0);
    case StatusBit::P06:
        return flag(1);
    case StatusBit::P22:
        return flag(2);
    case StatusBit::P23:
        return flag(3);
    case StatusBit::DipSwitch2:
        break;
    }
    return d.dipSwitch2;
}

std::string statusBitText(StatusBit bit, std::optional<bool> value)
{
    if (!value)
        return "???";
    const BitTexts t = textsOf(bit);
    return *value ? t.set : t.clear;
}

std::string initStatusRow(const DecodedDeviceStatus& d)
{
    // The character as sent, whatever it is: a status the tool does not know still shows.
    const std::u32string c = text::utf8Characters(d.raw, kInit + 1);
    const std::string code = c.size() > kInit ? text::utf8Of(c[kInit]) : std::string();
    return code + " (" + d.initText + ")";
}

std::array<std::string, 9> deviceStatusRows(const DecodedDeviceStatus& d)
{
    auto bit = [&d](StatusBit b) { return statusBitText(b, statusBit(d, b)); };
    return {d.ramText,           bit(StatusBit::Running), bit(StatusBit::IoPower),
            initStatusRow(d),    bit(StatusBit::P04),     bit(StatusBit::P06),
            bit(StatusBit::P22), bit(StatusBit::P23),     bit(StatusBit::DipSwitch2)};
}

std::string initStatusText(int code)
{
    // The range check comes first because the code indexes the table directly.
    if (code < 0 || code >= static_cast<int>(kInitTexts.size()))
        return "???";
    return kInitTexts[static_cast<std::size_t>(code)];
}

DecodedDeviceStatus decodeDeviceStatus(const std::string& text)
{
    DecodedDeviceStatus d;
    d.raw = text;
    const std::u32string c = text::utf8Characters(text, 6);

    // The RAM code is compared as it stands; a character beyond ASCII matches no known code.
    std::string ram;
    for (std::size_t i = 0; i < 2 && i < c.size(); ++i)
        ram.push_back(c[i] < 0x80 ? static_cast<char>(c[i]) : '?');
    d.ramText = VORNLKX_RamText(ram);

    // A digit of 2 gives running false and ioPowerOk true; the digit's upper two bits are ignored.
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
    // Bit 0 of the high digit is bit 4 of the two digits read as one byte, hence Flags.4 in the
    // row's title.
    if (const auto f = hexDigit(c, kFlagsHigh))
        d.dipSwitch2 = (*f & 1) != 0;
    return d;
}

} // namespace modul
