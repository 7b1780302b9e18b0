// Two modules with moving inputs and one foreign USB adapter, for running the tool without
// hardware.
#include "sim/Simulator.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kFlagHighSpeed = 0x2;
constexpr std::size_t kFieldLength = 16;
constexpr int kSlotIoBoard2 = 6;

// An identification text from its eight fields, each padded with blanks to 16 characters.
std::array<std::uint8_t, 128> identification(const std::array<std::string_view, 8>& fields)
{
    std::array<std::uint8_t, 128> text{};
    text.fill(' ');
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = 0; j < std::min(kFieldLength, fields[i].size()); ++j)
            text[i * kFieldLength + j] = static_cast<std::uint8_t>(fields[i][j]);
    return text;
}

unsigned whole(double x)
{
    return static_cast<unsigned>(x);
}

} // namespace

void Simulator::loadDemoSet()
{
    // The adapter comes first, so the modules' D2XX indexes are 1 and 3.
    addForeign({"FT4XJ2QA", "USB Serial Converter", 0});

    ModuleSpec a;
    a.serial = "312345";
    a.description = "VORN-7241";
    a.flags = kFlagHighSpeed;
    a.implementation = {0x17, 0x02, 0x24, 0x00, 0x08, 0x03, 0x00, 0x00,
                        0x41, 0x72, 0x00, 0x00, 0x39, 0x51, 0x52, 0x00};
    // Status "44301F": 2 MB + 2 MB RAM, running, I/O power good, initialised, DIP switch on.
    // The second I/O board slot was never written: erased bytes.
    a.identification = identification({"VORN-7241", "312345", "uP 3.08.0217", "FPGA 2.11.0405",
                                       "Aktivn\xED", "KVA 120734", "", "44301F"});
    std::fill_n(a.identification.begin() + kSlotIoBoard2 * kFieldLength, kFieldLength, 0xFF);
    a.ainSource = [](int ch, double s)
    {
        const double amplitude = 0.4 + 0.6 * ch;
        const double hertz = 0.05 + 0.013 * ch;
        return amplitude * std::sin(2.0 * kPi * hertz * s + 0.7 * ch);
    };
    a.dinSource = [](double s) { return static_cast<std::uint8_t>(whole(s / 3.0)); };
    a.xdinSource = [](double s) { return static_cast<std::uint8_t>(whole(s / 2.0) & 1u); };
    a.aoutLoopback = true; // AIN2 and AIN3 wired to the outputs on the bench
    addModule(a);

    ModuleSpec b;
    b.serial = "307731";
    b.description = "VORN-7240";
    b.flags = kFlagHighSpeed;
    b.implementation = {0x17, 0x02, 0x24, 0x00, 0x06, 0x03, 0x00, 0x00,
                        0x40, 0x72, 0x00, 0x00, 0x39, 0x51, 0x52, 0x00};
    // Status "11300F": 256 kB + 256 kB RAM, running, I/O power good, DIP switch off.
    b.identification = identification({"VORN-7240", "307731", "uP 3.06.0198", "FPGA 2.09.0311",
                                       "Aktivn\xED", "KVB 118820", "", "11300F"});
    b.ainSource = [](int ch, double s)
    {
        const double amplitude = 0.12 * (ch + 1);
        const double hertz = 0.02 + 0.021 * ch;
        return 0.05 * ch + amplitude * std::sin(2.0 * kPi * hertz * s);
    };
    b.dinSource = [](double s) { return static_cast<std::uint8_t>(1u << (whole(s / 4.0) % 8)); };
    b.xdinSource = [](double s) { return static_cast<std::uint8_t>(whole((s + 1.0) / 2.0) & 1u); };
    addModule(b);
}

} // namespace sim
