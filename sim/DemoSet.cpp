// The simulated modules the tool meets without hardware: the demo set with moving inputs for
// the window, and the set plugged into the standard test adapter for the automatic test.
#include "sim/Simulator.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace sim
{

namespace
{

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

ModuleSpec vorn7241(std::string_view serial)
{
    ModuleSpec a;
    a.serial = serial;
    a.description = "VORN-7241";
    a.flags = kFlagHighSpeed;
    a.implementation = {0x17, 0x02, 0x24, 0x00, 0x08, 0x03, 0x00, 0x00,
                        0x41, 0x72, 0x00, 0x00, 0x39, 0x51, 0x52, 0x00};
    // Status "44301F": 2 MB + 2 MB RAM, running, I/O power good, initialised, DIP switch on.
    // The second I/O board slot was never written: erased bytes.
    a.identification = identification({"VORN-7241", serial, "uP 3.08.0217", "FPGA 2.11.0405",
                                       "Aktivn\xED", "KVA 120734", "", "44301F"});
    std::fill_n(a.identification.begin() + kSlotIoBoard2 * kFieldLength, kFieldLength, 0xFF);
    return a;
}

ModuleSpec vorn7240(std::string_view serial)
{
    ModuleSpec b;
    b.serial = serial;
    b.description = "VORN-7240";
    b.flags = kFlagHighSpeed;
    b.implementation = {0x17, 0x02, 0x24, 0x00, 0x06, 0x03, 0x00, 0x00,
                        0x40, 0x72, 0x00, 0x00, 0x39, 0x51, 0x52, 0x00};
    // Status "11300F": 256 kB + 256 kB RAM, running, I/O power good, DIP switch off.
    b.identification = identification({"VORN-7240", serial, "uP 3.06.0198", "FPGA 2.09.0311",
                                       "Aktivn\xED", "KVB 118820", "", "11300F"});
    return b;
}

// A seed of its own for every serial number, so that modules do not share their noise.
std::uint64_t seedOf(std::string_view serial)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const char c : serial)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

} // namespace

void Simulator::loadDemoSet()
{
    // The adapter comes first, so the modules' D2XX indexes are 1 and 3.
    addForeign({"FT4XJ2QA", "USB Serial Converter", 0});

    ModuleSpec a = vorn7241("312345");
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

    ModuleSpec b = vorn7240("307731");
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

void Simulator::wireToAdapter(ModuleSpec& m)
{
    m.ainSource = nullptr;
    m.dinSource = nullptr;
    m.xdinSource = nullptr;
    m.ainVolts.fill(0.0); // AIN0 and AIN1 on analog ground, the others open
    m.xdin = 0;           // XDIN0 not wired
    m.aoutLoopback = m.description == "VORN-7241";
    m.doutLoopback = true;
    // A healthy module: offsets of a few hundred microvolts, noise about half a 16-bit LSB
    // (0.3 mV on +-10 V), output gain within 0.03 %.
    Defects& d = m.defects;
    d.ainOffsetVolts = {0.00042, -0.00027, 0.00018, -0.00035};
    d.ainNoiseVolts = {0.00015, 0.00012, 0.0002, 0.0002};
    d.aoutGain = {1.0002, 0.9997};
    d.aoutOffsetVolts = {0.0008, -0.0006};
    d.noiseSeed = seedOf(m.serial);
}

void Simulator::loadAdapterSet()
{
    addForeign({"FT4XJ2QA", "USB Serial Converter", 0});

    ModuleSpec good = vorn7241("312345");
    wireToAdapter(good);
    addModule(good);

    ModuleSpec plain = vorn7240("307731");
    wireToAdapter(plain);
    addModule(plain);

    // One that a newcomer should see fail: DIN5 stuck low, AOUT1 3 % short of its gain.
    ModuleSpec bad = vorn7241("318808");
    wireToAdapter(bad);
    bad.defects.dinStuckLow = 1u << 5;
    bad.defects.aoutGain[1] = 0.97;
    addModule(bad);
}

std::vector<std::string> Simulator::benchSerials()
{
    return {"312401", "312402", "307801", "318811", "312403", "318812", "312404", "312406"};
}

void Simulator::loadBenchSet()
{
    addForeign({"FT4XJ2QA", "USB Serial Converter", 0});
    for (const std::string& serial : benchSerials())
    {
        ModuleSpec m = serial.starts_with("3078") ? vorn7240(serial) : vorn7241(serial);
        wireToAdapter(m);
        if (serial == "318811")
            m.defects.dinStuckHigh = 1u << 2;
        else if (serial == "318812")
            m.defects.ainDead = 1u << 1;
        else if (serial == "312406")
            m.unplugAfterRequests = 40; // well inside the standard plan's exchanges
        addModule(m);
    }
}

} // namespace sim
