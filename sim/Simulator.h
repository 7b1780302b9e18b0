// Software model of FTDI devices with VORN-7240/7241 modules behind them, indistinguishable
// from hardware at the level of the D2XX call table. It serves tests in-process, the simulated
// build of the tool, and (built as libftd2xx.so) the real run-time loader.
//
// sim/ is written in its own style, apart from the tool's Czech names: English camelCase for
// functions, variables and members, CamelCase for types, kCamelCase for constants, a trailing
// underscore for private members, everything in namespace sim. Its parts:
//   Simulator.{h,cpp}    this facade: attached devices, settings, what reached the modules
//   Calls.cpp            the ten D2XX entry points and the call table
//   Faults.{h,cpp}       the fault plan and what the faults do to a reply (pure)
//   Handles.{h,cpp}      handles and misuse detection (overlap, closed or unknown handle)
//   ReceiveQueue.{h,cpp} bytes on their way to the host, whole or in USB packets
//   Model, Frames        the module's registers and its side of the wire
//   Traffic.{h,cpp}      the bounded ring of traffic records for a viewer
//   State.h              what one simulator keeps, shared by the facade and the calls
// All bookkeeping lives in the Simulator object; a test starts afresh with a new one. The only
// state of the process is which simulator serves the call table (install, uninstall) and the
// handle counter, which never goes back, so that a stale handle is never taken for a live one.
// What grows with traffic is bounded: the records of requests and writes keep the newest
// 65,536 each, the traffic ring the newest 512, closed handles are remembered by name for the
// last 64 and misuse reports word for word for the first 100.
#pragma once

#include "link/D2XX.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim
{

// Departures of a module's circuits from the ideal. A healthy module has small ones (offsets of
// a few hundred microvolts, noise of about one LSB); a defective module has one far outside.
// Noise is drawn from a generator seeded with `noiseSeed`, so that a run can be replayed.
struct Defects
{
    std::uint8_t dinStuckLow = 0;             // DIN bits that read 0 whatever drives them
    std::uint8_t dinStuckHigh = 0;            // DIN bits that read 1
    std::array<double, 2> aoutGain{1.0, 1.0}; // AOUT0, AOUT1: volts out per volt of the code
    std::array<double, 2> aoutOffsetVolts{};
    std::array<double, 16> ainOffsetVolts{}; // added to each analog input
    std::array<double, 16> ainNoiseVolts{};  // standard deviation of Gaussian noise per sample
    std::uint16_t ainDead = 0;               // bit i: AINi reads the bottom of its range
    // Bit i: AINi's input stage is dead and gives the converter 0 V whatever drives it (its
    // offset and noise remain). On a grounded input this looks healthy; only a known voltage
    // on the input shows it.
    std::uint16_t ainReadsZero = 0;
    // DAC bits of AOUT0, AOUT1 forced to 0 / to 1 in the code the converter turns into volts,
    // whatever registers 16..19 hold.
    std::array<std::uint16_t, 2> dacStuckLow{};
    std::array<std::uint16_t, 2> dacStuckHigh{};
    // AOUT0 and AOUT1 shorted together: both carry the mean of the two voltages.
    bool aoutShorted = false;
    // AIN2 and AIN3 shorted together: both read the mean of what drives them (each input's own
    // offset and noise come after the short, in its converter).
    bool ain23Shorted = false;
    // Gain of the converter in each input range, by range code 1..7 (index 0 unused): a
    // reading in that range is the input voltage times this, clipped at full scale.
    std::array<double, 8> ainRangeGain{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    // The 24-bit capture packs its samples one byte lane short: the low byte of each wide
    // sample is lost, the two above it move down a byte and the top byte reads 0, so the
    // module reports code >> 8. A 16-bit sample (the top two bytes) is untouched.
    bool wideSampleShifted = false;
    std::uint64_t noiseSeed = 1;
};

// One attached module. Its FTDI chip shows up as two devices, channel A then channel B, whose
// serial numbers are `serial` + "A" / "B" and descriptions `description` + " A" / " B".
struct ModuleSpec
{
    std::string serial = "312345";
    std::string description = "VORN-7241";
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 16> implementation{};  // answer to 0xE0, byte 0 first
    std::array<std::uint8_t, 128> identification{}; // answer to 0xE1, raw bytes
    // The identification's eight 16-character fields padded with NUL instead of blanks, as some
    // firmware sends them: the blanks that end each field become NULs when the module is added.
    bool nulPadded = false;
    std::array<double, 16> ainVolts{}; // input voltage of each analog channel
    // Optional live sources (seconds since the simulator started); when set they override the
    // constants above, unless the input is later set to take its value by hand
    // (setAinSource, setDinSource, setXdinSource). Used by the demo set so that inputs move.
    std::function<double(int channel, double seconds)> ainSource;
    std::function<std::uint8_t(double seconds)> dinSource;
    std::function<std::uint8_t(double seconds)> xdinSource;
    std::uint8_t din = 0;  // register 1 when no dinSource
    std::uint8_t xdin = 0; // register 15 when no xdinSource
    // AOUT0 and AOUT1 (registers 16..19) looped back to AIN2 and AIN3.
    bool aoutLoopback = false;
    // DOUTi wired to DINi (the loopback plug of the test adapter): DIN reads the output latch.
    bool doutLoopback = false;
    Defects defects;
    // The module leaves the bus when it takes its request number N + 1 (0: never): a fixture
    // that loses its cable mid-run, the same in every process that builds the set.
    std::uint32_t unplugAfterRequests = 0;
};

// An FTDI device that is not a module (or a channel the tool must never pick).
struct ForeignSpec
{
    std::string serial;
    std::string description;
    std::uint32_t flags = 0;
};

// Faults that can be armed. Each armed fault fires once, at the (skip + 1)-th opportunity (or
// from there on at every one, or only at those of one command: see FaultArming):
// exchange faults at a request frame the module receives, call faults at a call of that
// D2XX function. Only calls that would otherwise be served count (a call on a closed handle,
// or an open of a missing device, fails on its own and passes no opportunity). Several faults
// armed alike count the same opportunities; at most one of them fires per opportunity.
// FewerData counts only requests whose reply carries data; FewerData and MoreData count only
// well-formed requests; every other exchange fault counts every frame with a sequence byte.
enum class Fault
{
    NoReply,          // the request is taken, nothing is ever answered
    PartialReply,     // only the first half of the reply is ever queued
    BadChecksum,      // checksum nibbles of the reply altered
    WrongSequence,    // the reply echoes another sequence byte
    ErrorMark,        // 0xF3 among the reply's data nibbles, checksum correct
    FewerData,        // one data byte less than asked (commands with reply data)
    MoreData,         // one data byte more than asked
    TrailingBytes,    // a valid reply followed by three stray bytes
    LateReply,        // the reply is queued 1500 ms after the request
    WriteFails,       // FT_Write returns a failure status, nothing is sent
    WriteShort,       // FT_Write reports one byte less written, nothing is sent
    QueueStatusFails, // FT_GetQueueStatus returns a failure status
    ReadFails,        // FT_Read returns a failure status
    ReadShort,        // FT_Read delivers one byte less than asked
    Unplug,           // at the next request the module disappears (both channels)
    LibraryVersionFails,
    DeviceListFails,
    DeviceDetailFails,
    OpenFails,
    DriverVersionFails,
    FlowControlFails,
};
inline constexpr int kFaultKinds = static_cast<int>(Fault::FlowControlFails) + 1;
const char* faultName(Fault f);
// The fault's bit in a set of faults (TrafficRecord::faults).
inline std::uint32_t faultBit(Fault f)
{
    return 1u << static_cast<unsigned>(f);
}

// The request commands a fault can wait for. Register reads, register writes and FIFO reads
// count whatever their length and address.
enum class CommandKind
{
    Any, // every opportunity, also one that belongs to no exchange
    RegisterRead,
    RegisterWrite,
    FifoRead,
    Implementation,
    Identification,
    Hello,
    Restart,
};
inline constexpr int kCommandKinds = static_cast<int>(CommandKind::Restart) + 1;
// Whether a request's command byte is one of `kind`.
bool commandIs(CommandKind kind, std::uint8_t command);
// Whether the opportunities of a fault belong to an exchange, so that it can wait for a
// command: the reply faults, Unplug, and the write, queue and read calls of channel A (which
// count as part of the exchange last written). The search, open and setting calls do not.
bool faultSeesCommands(Fault f);

// One armed fault. It lets `skip` of its opportunities pass, then fires; with `command` other
// than Any only the opportunities of an exchange of that command count; `untilCleared` keeps
// it firing at every further opportunity until the plan is cleared.
struct FaultArming
{
    Fault fault = Fault::NoReply;
    unsigned skip = 0;
    CommandKind command = CommandKind::Any;
    bool untilCleared = false;
};

// Each USB packet from the chip begins with two modem status bytes that the driver strips.
inline constexpr std::uint32_t kUsbStatusBytes = 2;

// How a module's replies reach the host's receive queue. By default a reply becomes visible
// whole once its latency has passed. With packetBytes set it crosses in USB packets of that
// size, packetBytes - 2 reply bytes each (one byte when packetBytes is 2 or less), as the chip
// sends them: the first when the latency has passed, each further one msPerPacket ms after the
// one before; with pollsPerPacket set, a packet that is due also waits for that many
// FT_GetQueueStatus polls, so that the host watches the reply grow from poll to poll.
// Raw bytes put in with queueRaw are always visible at once and whole.
struct Delivery
{
    std::uint32_t packetBytes = 0; // 0: whole replies; the chip's full-speed packet is 64
    std::uint32_t msPerPacket = 0;
    std::uint32_t pollsPerPacket = 0;
};

// Where an analog input takes its voltage from. Live is the module's live source when it has
// one (the demo set's moving signals) and otherwise the voltage set by hand; Aout0 and Aout1
// follow that output through the test adapter's wiring.
enum class AinSource
{
    Live,
    ByHand,
    Aout0,
    Aout1,
};

// Where the DIN byte and XDIN0 take their value from: the live source when there is one (else
// the value set by hand), the value set by hand, or for DIN the DOUT latch through the
// adapter's loopback plug.
enum class DigitalSource
{
    Live,
    ByHand,
    DoutLoopback, // DIN only
};

// What one module is set to, as a control panel shows it.
struct ModuleSettings
{
    std::string serial;
    std::string description;
    bool plugged = true;
    std::uint32_t latencyMs = 0; // this module's own, or the simulator's when it has none
    std::array<std::uint8_t, 128> identification{};
    bool hasLiveAin = false;  // a live source stands behind AinSource::Live
    bool hasLiveDin = false;  // ... behind DigitalSource::Live of DIN
    bool hasLiveXdin = false; // ... of XDIN
    std::array<AinSource, 16> ainSource{};
    std::array<double, 16> ainVolts{};
    std::array<double, 16> ainNoiseVolts{}; // sigma of the input's own Gaussian noise
    DigitalSource dinSource = DigitalSource::Live;
    std::uint8_t din = 0;
    DigitalSource xdinSource = DigitalSource::Live;
    std::uint8_t xdin = 0;
    Defects defects;
};

// One request as the module took it, for a traffic view: kept in a bounded ring that the
// simulator fills while it serves the request and a reader empties at its own pace.
struct TrafficRecord
{
    std::uint64_t number = 0;  // 1, 2, ... in the order the simulator saw them
    std::uint32_t ms = 0;      // since the live sources' time zero
    std::int32_t replyMs = -1; // from request to reply queued; -1 when no reply leaves
    int module = -1;
    std::uint8_t sequence = 0;
    std::uint8_t command = 0;
    std::uint8_t address = 0;
    bool wellFormed = false;
    std::uint16_t dataBytes = 0;         // written data, or the reply's data bytes
    std::array<std::uint8_t, 16> data{}; // the first of them
    std::uint32_t faults = 0;            // bit (1 << Fault) of each fault that hit it
};
// How many of the newest records the ring holds.
inline constexpr std::size_t kTrafficKept = 512;

// FT_SetFlowControl as the driver received it, by the serial number of the device.
struct FlowControlCall
{
    std::string serial;
    std::uint16_t mode = 0;
    std::uint8_t xon = 0;
    std::uint8_t xoff = 0;
};

// A request frame as the module understood it.
struct Request
{
    std::uint8_t sequence = 0;      // 0x10..0x1F
    std::uint8_t command = 0;       // command byte
    std::uint8_t address = 0;       // register or port address (register/FIFO commands)
    std::vector<std::uint8_t> data; // data bytes of a register write
};

// Behaviour worth knowing when writing tests against it:
// - Each FT_Write is parsed on its own: every 0xF8 .. 0xF9 run inside it is one frame, which
//   must stand between 0xFF delimiters. A frame without a valid sequence byte is not answered
//   (there is nobody to address the answer to); any other malformed frame gets the error mark.
// - Register reads and writes run through an 8-bit address counter: a range past 255 wraps
//   to register 0. A FIFO read of any port but 222 repeats that register's value.
// - A capture (0 written to register 222 while register 216 holds 5) replaces whatever the
//   FIFO still held, so register 223 is both the bytes captured and the bytes waiting.
// - Range codes above 7 in the analog-input configuration leave the channel off.
// - FT_CreateDeviceInfoList takes a snapshot that FT_GetDeviceInfoDetail reports from; FT_Open
//   counts indexes in the live list. While a device is open its flags word has bit 0 set.
// - Replies cross to the host as the module's Delivery says: whole by default, or in packets.
// - The receive queue of a channel A is emptied when its handle is closed and when the module
//   is unplugged. A handle that was open at an unplug stays dead: every call on it fails with
//   D2XX_IO_ERROR, and FT_Close releases it (still answering D2XX_IO_ERROR).
// - Every call on a handle reads the tick once; FT_Write also samples the live sources.
class Simulator
{
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The attached devices, in D2XX order. addModule appends channel A and channel B and returns
    // the module's index (0, 1, ...); addForeign appends one device.
    int addModule(const ModuleSpec& module);
    void addForeign(const ForeignSpec& device);
    // Two modules (a VORN-7241 and a VORN-7240) with live inputs and one foreign FTDI device.
    void loadDemoSet();
    // Modules plugged into the standard test adapter (AOUT0 -> AIN2, AOUT1 -> AIN3, AIN0 and
    // AIN1 grounded, DOUTi -> DINi, XDIN0 open): a healthy VORN-7241, a healthy VORN-7240 and
    // a VORN-7241 with a stuck DIN bit and an AOUT1 gain error, beside one foreign device.
    void loadAdapterSet();
    // The adapter's wiring and a healthy module's small offsets and noise, given to a module.
    static void wireToAdapter(ModuleSpec& module);
    // A station of eight fixtures on the test adapter, the same in every process: healthy
    // VORN-7241s 312401..312404, a healthy VORN-7240 307801, two defective VORN-7241s (318811:
    // DIN2 stuck high; 318812: AIN1 dead) and 312406, which is unplugged at its 41st request.
    void loadBenchSet();
    // The serial numbers of loadBenchSet, in list order.
    static std::vector<std::string> benchSerials();

    void setLibraryVersion(std::uint32_t word); // default 0x00030211
    void setDriverVersion(std::uint32_t word);  // default 0x00020C05
    void setLatencyMs(std::uint32_t ms);        // delay from request to reply, default 0
    // A module's own delay, in place of the simulator's (which it follows again after
    // clearModuleLatency).
    void setLatencyMs(int module, std::uint32_t ms);
    void clearModuleLatency(int module);
    // How the module's replies cross to the host from now on (default: whole).
    void setDelivery(int module, const Delivery& delivery);
    // Takes the current tick as time zero of the live sources. The constructor and install()
    // do it, so a test that sets its virtual clock before either gets seconds from there.
    void resetLiveTime();

    void armFault(Fault fault, unsigned skip = 0);
    // Throws std::invalid_argument for a command on a fault that sees none.
    void armFault(const FaultArming& arming);
    void clearFaults();
    // The armed faults in the order armed, skips as they stand now.
    std::vector<FaultArming> armedFaults() const;
    // Disarms the armed fault at this position of armedFaults(); none when out of range.
    void disarmFault(std::size_t position);
    // Puts raw bytes into the receive queue of a module's channel A (as if the module sent them).
    void queueRaw(int module, const std::vector<std::uint8_t>& bytes);

    // Inputs and state of a module, settable at any time.
    void setAinVolts(int module, int channel, double volts);
    void setDin(int module, std::uint8_t value);
    void setXdin(int module, std::uint8_t value);
    void setAinSource(int module, int channel, AinSource source);
    // The input's own noise (0: none), on top of the noise a defect gives it.
    void setAinNoise(int module, int channel, double sigmaVolts);
    void setDinSource(int module, DigitalSource source);
    // Throws std::invalid_argument for DoutLoopback, which XDIN0 does not have.
    void setXdinSource(int module, DigitalSource source);
    // Replaces the module's defects; its noise generator starts again from their seed.
    void setDefects(int module, const Defects& defects);
    void setIdentification(int module, const std::array<std::uint8_t, 128>& text);
    // The identification's Device Status field (its last 16 bytes): `text` cut to 16 bytes and
    // padded with blanks. Seen by the next identification read.
    void setDeviceStatus(int module, const std::string& text);
    void setImplementation(int module, const std::array<std::uint8_t, 16>& bytes);
    void unplug(int module);
    void replug(int module);

    int moduleCount() const;
    ModuleSettings settings(int module) const;

    // What reached the module.
    std::array<std::uint8_t, 256> registers(int module) const;
    std::uint8_t doutLatch(int module) const;
    std::vector<Request> requests(int module) const;
    std::vector<std::vector<std::uint8_t>> writes(int module) const; // raw bytes of each FT_Write
    // Forgets requests, writes and restarts of every module (not the misuse records below).
    void clearRecords();
    // Whether requests and writes are recorded (on by default). Long runs (the demo library,
    // benchmarks, fuzzing) switch them off; otherwise only the newest are kept.
    void setRecording(bool on);
    int restarts(int module) const;
    std::vector<FlowControlCall> flowControlCalls() const; // the newest 64

    // Handle bookkeeping and misuse detection.
    int openHandles() const; // open handles, dead ones (of an unplugged module) among them
    int opensTotal() const;
    // Misuse reports, the first 100 of each kind word for word, then one line with the count
    // of the others.
    std::vector<std::string> overlaps() const;          // two threads in one exchange
    std::vector<std::string> closedHandleCalls() const; // calls on a closed or unknown handle
    std::array<int, kFaultKinds> faultsFired() const;   // since the simulator was created

    // The traffic ring: off by default; switched on, every request a module takes (and every
    // call fault on its channel A) leaves a record, the oldest giving way to the newest.
    // Switching it off forgets the records; the count goes on.
    void setTrafficLog(bool on);
    // Copies the records numbered above `after` that the ring still holds, oldest first, into
    // `out` (cleared first), and gives the number of the newest record made so far (0: none).
    std::uint64_t traffic(std::uint64_t after, std::vector<TrafficRecord>& out) const;

    // Called on the calling thread after every D2XX call this simulator serves, once the call
    // is done and the simulator's lock is free: a viewer that sleeps while the modules are idle
    // wakes on it. It runs under a lock of its own, so once setActivityHook({}) has returned it
    // is not called again. Keep it short: the caller waits for it.
    void setActivityHook(std::function<void()> hook);

    // The D2XX call table served by this simulator once installed.
    static const TD2XX& api();

private:
    struct State;
    std::unique_ptr<State> state_;
    friend struct Access;
};

// Makes `s` the simulator behind Simulator::api() and installs that table as ::D2XX.
void install(Simulator& s);
// Puts D2XX_Nedostupna back and forgets the simulator.
void uninstall();

// Makes `s` (or nothing, for nullptr) the simulator behind Simulator::api() without touching
// ::D2XX; for hosts that hand the table out themselves. Destroying the simulator in service
// also leaves the table failing every call.
void makeCurrent(Simulator* s);

} // namespace sim
