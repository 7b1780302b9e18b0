// What stands behind channel A of one module: its 256 registers, the sample FIFO and the
// answers to the identification commands. Knows nothing of time, threads or faults; the
// inputs it reads are sampled by the caller beforehand.
//
// Written apart from the tool's module layer (module/) on purpose, and to stay so: its codes,
// samples and answers come from its own reading of the module, so a test that passes against it
// checks the tool against an independent model rather than against itself. Share no code with
// module/ here, even where the two compute the same thing.
#pragma once

#include "sim/Simulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim
{

inline constexpr std::uint8_t kRegDout = 0;
inline constexpr std::uint8_t kRegDin = 1;
inline constexpr std::uint8_t kRegXdin = 15;
inline constexpr std::uint8_t kRegAout0 = 16;
inline constexpr std::uint8_t kRegAout1 = 18;
inline constexpr std::uint8_t kRegAinConfig = 176;
inline constexpr std::uint8_t kRegControl = 216;
inline constexpr std::uint8_t kRegCapture = 222; // write: capture request; FIFO read: samples
inline constexpr std::uint8_t kRegCaptureCount = 223;

inline constexpr std::uint8_t kControlMeasureSoftware = 5;
inline constexpr std::size_t kCaptureLimit = 12; // bytes one capture may hold
inline constexpr int kAinChannels = 16;

// The module's inputs at the moment a request is carried out.
struct Inputs
{
    std::uint8_t din = 0;
    std::uint8_t xdin = 0;
    std::array<double, kAinChannels> ainVolts{};
    std::array<double, kAinChannels> ainNoiseVolts{}; // the inputs' own noise, as sigma
};

// Which inputs a request may look at, so that only those are sampled.
struct InputUse
{
    bool din = false;
    bool xdin = false;
    bool ain = false;
};
InputUse inputsUsedBy(const Request& request);

// Capture code of an input voltage on a range with the given full scale: 24 bits offset by
// 2^23, +full scale = 0xFFFFFF.
std::uint32_t sampleCode24(double volts, double fullScale);

class ModuleModel
{
public:
    std::array<std::uint8_t, 256> registers{};
    std::deque<std::uint8_t> fifo;
    std::array<std::uint8_t, 16> implementation{};
    std::array<std::uint8_t, 128> identification{};
    // Per analog input: the output (0, 1) it is wired to, or -1 for its own voltage.
    std::array<int, kAinChannels> ainFollowsAout = filledNoOutput();
    bool doutLoopback = false; // DIN reads the DOUT latch
    int restarts = 0;

    // Takes the circuits' departures from the ideal and restarts the noise from their seed.
    void setDefects(const Defects& defects);

    // Carries out a well-formed request and gives the data bytes the module sends back.
    // `count` is normally the request's own reply size; a faulty module may send one byte
    // more or less, and a FIFO read then really takes that many bytes out.
    std::vector<std::uint8_t> execute(const Request& request, const Inputs& in, std::size_t count);

    const Defects& defects() const { return defects_; }

private:
    static std::array<int, kAinChannels> filledNoOutput()
    {
        std::array<int, kAinChannels> a{};
        a.fill(-1);
        return a;
    }
    std::uint8_t read(std::uint8_t address, const Inputs& in) const;
    std::uint8_t readPort(std::uint8_t address, const Inputs& in);
    void write(std::uint8_t address, std::uint8_t value, const Inputs& in);
    void capture(const Inputs& in);
    double ainVolts(int channel, const Inputs& in) const;
    double drivenVolts(int channel, const Inputs& in) const;
    double aoutVolts(int output) const;
    double ownAoutVolts(int output) const;
    double noise(double sigma);
    void powerOn();

    Defects defects_;
    std::uint64_t noiseState_ = 0;
};

} // namespace sim
