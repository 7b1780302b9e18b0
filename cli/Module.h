// The modules as the command line sees them: the search, the choice of one by serial number or
// list index, and an open module with the operations the commands need. Every module access
// goes through the driver and link operations; a failed exchange becomes a Failure carrying
// the link's own result text.
#pragma once

#include "autotest/Result.h"
#include "autotest/Session.h"
#include "link/VORN_LKX.h"
#include "module/Analog.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cli
{

// A module of the search: the automatic test's entry, with what the listing shows besides.
struct ModuleEntry
{
    autotest::FoundModule found; // index, list text, USB serial and description, serial
    std::string description;     // the USB description without the channel suffix (" A")
    std::uint32_t d2xxIndex = 0; // the device's index in the D2XX library's list
};

struct ModuleList
{
    std::string libraryVersion;
    std::vector<ModuleEntry> modules;
};

// Searches the attached FTDI devices. Failure(3) if the library fails.
ModuleList findModules();

// The module that --module names: a serial number, with or without its channel letter, or else
// a list index; an empty selector takes the first module (the same rule as the automatic
// test's session). Failure(3) if there is no such module (or none at all).
const ModuleEntry& selectModule(const ModuleList& list, const std::string& selector);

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
    // The identification as the automatic test records it, Device Status decoded.
    autotest::ModuleIdentity readIdentity();
    DioBlock readDio();
    std::uint8_t readXdinRegister();
    void writeDout(std::uint8_t pattern);
    void writeAout(int output, std::uint16_t code);

    // The measuring sequence of the live view (modul::startAin: stop, configuration of the
    // channels, divider, start with software trigger), then the module's start time. False if
    // `stop` was raised on the way (the measurement may be running then).
    bool startAin(const modul::AinSetup& setup, const std::atomic<bool>* stop);
    // One capture (request, count, FIFO read) in volts, in the order of setup.channels; false
    // if `stop` was raised before an exchange. Failure(4) when an exchange fails or the
    // capture is not the size the setup gives.
    bool captureAin(const modul::AinSetup& setup, std::vector<double>& volts,
                    const std::atomic<bool>* stop);
    // Ends a running measurement (216 ← 0).
    void stopMeasurement();

private:
    ModuleEntry entry_;
};

// Waits until the tick `due` (through the injectable sleep), in short steps so that a raised
// `stop` ends the wait early. Returns false if it was stopped.
bool waitUntil(std::uint32_t due, const std::atomic<bool>* stop);

inline bool stopRaised(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load();
}

} // namespace cli
