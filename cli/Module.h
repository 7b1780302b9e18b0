// The modules as the command line sees them: the search, the choice of one by serial number or
// list index, and an open module with the operations the commands need. Every module access
// goes through the driver and link operations; a failed exchange becomes a Failure carrying
// the link's own result text.
#pragma once

#include "cli/Ain.h"
#include "link/VORN_LKX.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cli
{

struct ModuleEntry
{
    int index = 0;           // position in the search's list
    std::string serial;      // the FTDI serial number without its channel letter
    std::string usbSerial;   // as the D2XX library reports it ("312345A")
    std::string description; // without the channel suffix (" A")
    std::string listText;    // the list entry as the window shows it
    std::uint32_t d2xxIndex = 0;
};

struct ModuleList
{
    std::string libraryVersion;
    std::vector<ModuleEntry> modules;
};

// Searches the attached FTDI devices. Failure(3) if the library fails.
ModuleList findModules();

// The module that --module names: a list index (one or two digits) or a serial number, with or
// without its channel letter; an empty selector takes the first module. Failure(3) if there is
// no such module (or none at all).
const ModuleEntry& selectModule(const ModuleList& list, const std::string& selector);

// Whether a type designation names the variant without analog outputs.
bool isVariantWithoutOutputs(const std::string& type);

// The digital I/O block: the DOUT latch read back and the DIN inputs.
struct DioBlock
{
    std::uint8_t doutLatch = 0;
    std::uint8_t din = 0;
};

// An open module; the link is closed when it goes. One at a time.
class OpenModule
{
public:
    // Failure(4) if the module cannot be opened or does not answer.
    explicit OpenModule(const ModuleEntry& entry);
    ~OpenModule();
    OpenModule(const OpenModule&) = delete;
    OpenModule& operator=(const OpenModule&) = delete;

    const ModuleEntry& entry() const { return entry_; }
    std::string driverVersion() const;

    // Every operation below throws Failure(4) when an exchange fails.
    TVORNLKX_Info readInfo();
    DioBlock readDio();
    std::uint8_t readXdinRegister();
    void writeDout(std::uint8_t pattern);
    void writeAout(int output, std::uint16_t code);

    // The measuring sequence of the live view: stop (216 ← 0), channel configuration and
    // divider, start with software trigger (216 ← 5), then the settle wait. Returns early, with
    // the measurement running, if `stop` is raised during the wait.
    void startAin(const AinConfig& config, const std::atomic<bool>* stop);
    // One capture: request (222 ← 0), count (223), FIFO read of the count from port 222.
    // Failure(4) also when the count is not what the configuration gives.
    std::vector<std::uint32_t> captureAin(const AinConfig& config);
    // Ends a running measurement (216 ← 0).
    void stopMeasurement();

private:
    ModuleEntry entry_;
};

// The DAC code of an output voltage -10..+10 V: 0 V is 32768, each code 20/65536 V, +10 V held
// at 65535.
std::uint16_t aoutCode(double volts);
double aoutVoltsOfCode(std::uint16_t code);

// Waits until the tick `due` (through the injectable sleep), in short steps so that a raised
// `stop` ends the wait early. Returns false if it was stopped.
bool waitUntil(std::uint32_t due, const std::atomic<bool>* stop);

inline bool stopRaised(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load();
}

} // namespace cli
