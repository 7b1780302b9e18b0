#include "sim/Model.h"

#include "sim/Frames.h"

#include <algorithm>
#include <cmath>

namespace sim
{

namespace
{

// Full scale in volts of range codes 1 to 7; code 0 switches the channel off.
constexpr std::array<double, 8> kFullScale = {0.0, 10.0, 5.0, 2.5, 1.25, 0.625, 0.3125, 0.15625};
constexpr std::uint8_t kRangeMask = 0x7F;
constexpr std::uint8_t kResolution24 = 0x80;

constexpr double kCodeZero = 8388608.0;      // 2^23: 0 V
constexpr double kCodeFullScale = 8388607.0; // 2^23 - 1 steps up to +full scale
constexpr double kCodeMax = 16777215.0;

constexpr double kAoutMidscale = 32768.0;
constexpr double kAoutVoltsPerCode = 20.0 / 65536.0;
constexpr std::array<std::uint8_t, 2> kAoutRegister = {kRegAout0, kRegAout1};

constexpr double kTwoPi = 6.28318530717958647692;

// splitmix64: a small generator whose sequence is the same on every platform and library, so
// that a seeded module gives the same samples everywhere.
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A uniform number in (0, 1]: never 0, so that its logarithm is finite.
double uniform(std::uint64_t& state)
{
    return (static_cast<double>(nextRandom(state) >> 11) + 1.0) * 0x1.0p-53;
}

// Whether a read or write of `count` registers from `first` on touches `reg` (8-bit wrap).
bool covers(std::uint8_t first, std::size_t count, std::uint8_t reg)
{
    return static_cast<std::uint8_t>(reg - first) < count;
}

} // namespace

InputUse inputsUsedBy(const Request& r)
{
    InputUse use;
    const std::size_t n = (r.command & 0x0Fu) + 1u;
    switch (r.command & 0xF0)
    {
    case wire::kFifoRead:
        use.din = r.address == kRegDin;
        use.xdin = r.address == kRegXdin;
        break;
    case wire::kRegisterRead:
        // One byte more in case the reply runs long.
        use.din = covers(r.address, n + 1, kRegDin);
        use.xdin = covers(r.address, n + 1, kRegXdin);
        break;
    case wire::kRegisterWrite:
        use.ain = covers(r.address, r.data.size(), kRegCapture);
        break;
    default:
        break;
    }
    return use;
}

std::uint32_t sampleCode24(double volts, double fullScale)
{
    if (std::isnan(volts) || fullScale <= 0.0)
        return static_cast<std::uint32_t>(kCodeZero);
    double code = std::round(volts / fullScale * kCodeFullScale + kCodeZero);
    if (code < 0.0)
        code = 0.0;
    if (code > kCodeMax)
        code = kCodeMax;
    return static_cast<std::uint32_t>(code);
}

std::vector<std::uint8_t> ModuleModel::execute(const Request& r, const Inputs& in,
                                               std::size_t count)
{
    std::vector<std::uint8_t> data;
    data.reserve(count);
    switch (r.command & 0xF0)
    {
    case wire::kFifoRead:
        for (std::size_t i = 0; i < count; ++i)
            data.push_back(readPort(r.address, in));
        return data;
    case wire::kRegisterRead:
        for (std::size_t i = 0; i < count; ++i)
            data.push_back(read(static_cast<std::uint8_t>(r.address + i), in));
        return data;
    case wire::kRegisterWrite:
        for (std::size_t i = 0; i < r.data.size(); ++i)
            write(static_cast<std::uint8_t>(r.address + i), r.data[i], in);
        data.assign(count, 0);
        return data;
    default:
        break;
    }
    data.assign(count, 0);
    if (r.command == wire::kImplementation)
        std::copy_n(implementation.begin(), std::min(count, implementation.size()), data.begin());
    else if (r.command == wire::kIdentification)
        std::copy_n(identification.begin(), std::min(count, identification.size()), data.begin());
    else if (r.command == wire::kRestart)
    {
        // The acknowledgement leaves first; the module then comes up afresh.
        ++restarts;
        powerOn();
    }
    return data;
}

std::uint8_t ModuleModel::read(std::uint8_t address, const Inputs& in) const
{
    switch (address)
    {
    case kRegDin:
    {
        const std::uint8_t driven = doutLoopback ? registers[kRegDout] : in.din;
        return static_cast<std::uint8_t>((driven & ~defects_.dinStuckLow) | defects_.dinStuckHigh);
    }
    case kRegXdin:
        return in.xdin;
    default:
        return registers[address];
    }
}

// A port does not advance the address: the FIFO gives its next byte (0 once empty), any
// other address its register again.
std::uint8_t ModuleModel::readPort(std::uint8_t address, const Inputs& in)
{
    if (address != kRegCapture)
        return read(address, in);
    if (fifo.empty())
        return 0;
    const std::uint8_t b = fifo.front();
    fifo.pop_front();
    return b;
}

void ModuleModel::write(std::uint8_t address, std::uint8_t value, const Inputs& in)
{
    registers[address] = value;
    if (address == kRegCapture && value == 0)
        capture(in);
}

// One sample of every enabled channel, ascending, as long as the next one still fits.
void ModuleModel::capture(const Inputs& in)
{
    fifo.clear();
    std::size_t bytes = 0;
    if (registers[kRegControl] == kControlMeasureSoftware)
    {
        for (int ch = 0; ch < kAinChannels; ++ch)
        {
            const std::uint8_t config = registers[kRegAinConfig + ch];
            const std::uint8_t range = config & kRangeMask;
            if (range == 0 || range >= kFullScale.size())
                continue;
            const bool wide = (config & kResolution24) != 0;
            const std::size_t size = wide ? 3 : 2;
            if (bytes + size > kCaptureLimit)
                break;
            const auto k = static_cast<std::size_t>(ch);
            const double volts = ainVolts(ch, in) +
                                 noise(std::hypot(defects_.ainNoiseVolts[k], in.ainNoiseVolts[k]));
            // A dead channel's converter sits at the bottom of its range.
            std::uint32_t code =
                (defects_.ainDead >> ch & 1u) != 0
                    ? 0
                    : sampleCode24(volts * defects_.ainRangeGain[range], kFullScale[range]);
            if (!wide || defects_.wideSampleShifted)
                code >>= 8;
            for (std::size_t b = 0; b < size; ++b)
                fifo.push_back(static_cast<std::uint8_t>(code >> (8 * b)));
            bytes += size;
        }
    }
    registers[kRegCaptureCount] = static_cast<std::uint8_t>(bytes);
}

double ModuleModel::ainVolts(int channel, const Inputs& in) const
{
    const auto k = static_cast<std::size_t>(channel);
    double volts = drivenVolts(channel, in);
    if (defects_.ain23Shorted && (channel == 2 || channel == 3))
        volts = (drivenVolts(2, in) + drivenVolts(3, in)) / 2.0;
    if ((defects_.ainReadsZero >> channel & 1u) != 0)
        volts = 0.0;
    return volts + defects_.ainOffsetVolts[k];
}

// What stands at the input's pin: the output it is wired to, or its own voltage.
double ModuleModel::drivenVolts(int channel, const Inputs& in) const
{
    const auto k = static_cast<std::size_t>(channel);
    const int output = ainFollowsAout[k];
    return output >= 0 ? aoutVolts(output) : in.ainVolts[k];
}

double ModuleModel::aoutVolts(int output) const
{
    if (defects_.aoutShorted)
        return (ownAoutVolts(0) + ownAoutVolts(1)) / 2.0;
    return ownAoutVolts(output);
}

// The output's voltage as its own DAC and amplifier make it, before anything shorts it.
double ModuleModel::ownAoutVolts(int output) const
{
    const auto k = static_cast<std::size_t>(output);
    const std::uint8_t first = kAoutRegister[k];
    unsigned code = registers[first] | (registers[first + 1u] << 8);
    code = (code & ~unsigned{defects_.dacStuckLow[k]}) | defects_.dacStuckHigh[k];
    const double ideal = (static_cast<double>(code) - kAoutMidscale) * kAoutVoltsPerCode;
    return ideal * defects_.aoutGain[k] + defects_.aoutOffsetVolts[k];
}

void ModuleModel::setDefects(const Defects& defects)
{
    defects_ = defects;
    noiseState_ = defects.noiseSeed;
}

// Gaussian noise (Box-Muller); nothing is drawn for a quiet input, so modules without noise
// give exact codes.
double ModuleModel::noise(double sigma)
{
    if (!(sigma > 0.0))
        return 0.0;
    const double u1 = uniform(noiseState_);
    const double u2 = uniform(noiseState_);
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

void ModuleModel::powerOn()
{
    registers.fill(0);
    fifo.clear();
}

} // namespace sim
