/*
 * Finds the attached modules, picks one by a selector and runs register exchanges and analog
 * captures on the module that is open. An entry from findModules goes through selectModule into
 * the OpenModule constructor, which must succeed before any exchange. The exchanges name no
 * module: they work on the driver's open state, which the destructor closes. Driver and link
 * errors leave as a Failure carrying the exit code, while a raised stop flag comes back as false.
 */
#include "cli/Module.h"

#include "cli/Failure.h"
#include "driver/M_VORN7240_LKX.h"
#include "link/FTDI_RQ9.h"
#include "module/Registers.h"
#include "platform/Cas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cli
{

namespace
{

// Longest single sleep of a wait, so that Ctrl+C is noticed promptly.
constexpr std::uint32_t kWaitStepMs = 10;

// Why the last exchange failed, as the link put it. A register read that was answered without
// data fails with the link's "OK"; that is said in words.
std::string linkText()
{
    if (RQ9_PosledniVysledek() == RQ9_TEXT_OK)
        return "the reply carried no data";
    return std::string(RQ9_PosledniVysledek());
}

// Call this straight after the failed exchange: linkText reads the link's latest result, which a
// further exchange could replace.
[[noreturn]] void communicationFailure(const std::string& what)
{
    throw Failure(kExitCommunication, what + ": " + linkText());
}

// Counts bytes, and a text of n bytes or fewer becomes empty: with n = 2, "ABCD" gives "AB" and
// "AB" gives "".
std::string withoutSuffix(const std::string& s, std::size_t n)
{
    return s.substr(0, s.size() > n ? s.size() - n : 0);
}

// Nine digits at most keep the value below 1,000,000,000, which fits a 32-bit unsigned long, so
// std::stoul in selectModule cannot throw for range.
bool allDigits(const std::string& s)
{
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ModuleList findModules()
{
    autotest::SessionError error = autotest::SessionError::None;
    std::string message;
    const std::vector<autotest::FoundModule> found = autotest::findModules(error, message);
    // Other error values do not end the search here; an empty list is refused later, by
    // selectModule.
    if (error == autotest::SessionError::Library)
        throw Failure(kExitNoModule, "the FTDI D2XX library failed while searching for modules");
    ModuleList r;
    r.libraryVersion = VORNLKX_Data.LibraryVersion;
    for (const autotest::FoundModule& f : found)
    {
        ModuleEntry e;
        e.found = f;
        e.description = withoutSuffix(f.usbDescription, 2);
        // f.index addresses the driver's own table, not a position in r.modules, and the
        // constructor later opens by that same index.
        e.d2xxIndex = VORNLKX_Data.DiagData[static_cast<std::size_t>(f.index)].IndexFTDI;
        r.modules.push_back(std::move(e));
    }
    return r;
}

// The result refers into `list`, so the list must outlive it.
const ModuleEntry& selectModule(const ModuleList& list, const std::string& selector)
{
    if (list.modules.empty())
        throw Failure(kExitNoModule, "no module found");
    if (selector.empty())
        return list.modules.front();
    // Serial numbers are compared first, so a module whose serial is "1" wins over the one at list
    // index 1.
    for (const ModuleEntry& e : list.modules)
        if (e.found.serial == selector || e.found.usbSerial == selector)
            return e;
    if (allDigits(selector))
    {
        const unsigned long i = std::stoul(selector);
        // The index counts from 0: with three modules "2" picks the last and "3" is refused.
        if (i < list.modules.size())
            return list.modules[i];
        throw Failure(kExitNoModule, "no module with serial number or list index " + selector +
                                         " (" + std::to_string(list.modules.size()) + " found)");
    }
    throw Failure(kExitNoModule, "no module with serial number " + selector);
}

OpenModule::OpenModule(const ModuleEntry& entry) : entry_(entry)
{
    // Cleared first, so that a reason reported below stems from this open and not from an earlier
    // exchange.
    RQ9_VymazatVysledek();
    const int r = VORNLKX_Open(entry.found.index);
    if (r == VORNLKX_CHYBA_OTEVRENI)
        throw Failure(kExitCommunication, "module " + entry.found.serial + " could not be opened");
    if (r != VORNLKX_OK)
    {
        // The hello is the only exchange of the open; before it the driver calls failed.
        const std::string why = RQ9_PosledniVysledek() == RQ9_TEXT_OK
                                    ? std::string("the FTDI driver refused the device settings")
                                    : std::string(RQ9_PosledniVysledek());
        throw Failure(kExitCommunication,
                      "module " + entry.found.serial + " did not answer: " + why);
    }
}

// Runs only after a constructor that finished; an open that threw does not come through here.
OpenModule::~OpenModule()
{
    VORNLKX_Close();
}

std::string OpenModule::driverVersion() const
{
    return VORNLKX_Data.DriverVersion;
}

TVORNLKX_Info OpenModule::readInfo()
{
    TVORNLKX_Info info;
    if (VORNLKX_ReadInfo(info) != VORNLKX_OK)
        communicationFailure("reading the identification failed");
    return info;
}

autotest::ModuleIdentity OpenModule::readIdentity()
{
    return autotest::identityOf(readInfo(), entry_.found);
}

DioBlock OpenModule::readDio()
{
    // Registers 0..7: DOUT's latch, DIN, and what the extension board reports beside them. A
    // reply that holds fewer bytes is a failure here, never zeros shown as inputs.
    std::array<std::uint8_t, 8> block{};
    const modul::Outcome r = modul::readRegisters(VORN7240_REG_DIO, block);
    if (!r.ok())
        throw Failure(kExitCommunication,
                      "reading the digital I/O block (registers 0..7) failed: " + r.error);
    // Both bytes come from one reply, so the latch and the inputs belong to the same exchange.
    return {block[0], block[1]};
}

std::uint8_t OpenModule::readXdinRegister()
{
    const modul::Result<std::uint8_t> r = modul::readRegister(VORN7240_REG_XDIN);
    if (!r.ok())
        throw Failure(kExitCommunication, "reading XDIN (register 15) failed: " + r.error);
    return *r.value;
}

// Replaces the whole register, so a caller that wants to change one bit must pass the other seven
// as they should stay.
void OpenModule::writeDout(std::uint8_t pattern)
{
    const std::array<std::uint8_t, 1> data = {pattern};
    const modul::Outcome r = modul::writeRegisters(VORN7240_REG_DOUT, data);
    if (!r.ok())
        throw Failure(kExitCommunication, "writing DOUT (register 0) failed: " + r.error);
}

void OpenModule::writeAout(int output, std::uint16_t code)
{
    // Any value but 0 selects AOUT1; keeping `output` to 0 or 1 is up to the caller.
    const std::uint8_t reg = output == 0 ? VORN7240_REG_AOUT0 : VORN7240_REG_AOUT1;
    // Low byte first: code 0x1234 goes out as 0x34, 0x12, both in one write.
    const std::array<std::uint8_t, 2> data = {static_cast<std::uint8_t>(code),
                                              static_cast<std::uint8_t>(code >> 8)};
    const modul::Outcome r = modul::writeRegisters(reg, data);
    if (!r.ok())
        throw Failure(kExitCommunication, "writing AOUT" + std::to_string(output) + " (register " +
                                              std::to_string(reg) + ") failed: " + r.error);
}

namespace
{

// Why the sequence ended, as a Failure; true when it ran to its end, false when stopped.
bool checked(const modul::AinResult& r, const char* what)
{
    switch (r.outcome)
    {
    case modul::AinOutcome::Ok:
        return true;
    case modul::AinOutcome::Cancelled:
        return false;
    case modul::AinOutcome::Invalid:
        throw Failure(kExitUsage, std::string(what) + ": " + r.text);
    // Both leave the switch for the throw below and end with the communication exit code, unlike
    // Invalid, which counts as a usage error.
    case modul::AinOutcome::LinkFailure:
    case modul::AinOutcome::CaptureFault:
        break;
    }
    throw Failure(kExitCommunication, std::string(what) + " failed: " + r.text);
}

// Turns the flag's sense round: the sequence asks whether to go on. Only the pointer is captured,
// so the flag must outlive the call.
modul::GoOn goOn(const std::atomic<bool>* stop)
{
    return [stop] { return !stopRaised(stop); };
}

} // namespace

bool OpenModule::startAin(const modul::AinSetup& setup, const std::atomic<bool>* stop)
{
    if (!checked(modul::startAin(setup, goOn(stop)), "starting the analog-input measurement"))
        return false;
    // The wait begins once the start sequence is through. A stop during it also returns false,
    // although the measurement has been started by then, so false does not mean that nothing is
    // running.
    return waitUntil(Cas_GetTickCount() + modul::kAinStartMs, stop);
}

// After false, `volts` is not a reading to use; runLogger leaves its loop without writing a row.
bool OpenModule::captureAin(const modul::AinSetup& setup, std::vector<double>& volts,
                            const std::atomic<bool>* stop)
{
    return checked(modul::captureAin(setup, volts, goOn(stop)), "analog-input capture");
}

// Must be called explicitly to end a measurement, as the destructor only closes the driver.
void OpenModule::stopMeasurement()
{
    const std::array<std::uint8_t, 1> stop = {VORN7240_RIZENI_STOP};
    const modul::Outcome r = modul::writeRegisters(VORN7240_REG_RIZENI, stop);
    if (!r.ok())
        throw Failure(kExitCommunication, "stopping the measurement (216 <- 0) failed: " + r.error);
}

bool waitUntil(std::uint32_t due, const std::atomic<bool>* stop)
{
    for (;;)
    {
        // Checked before the time, so a raised stop gives false even when the due tick has already
        // passed.
        if (stopRaised(stop))
            return false;
        // Signed view of an unsigned difference: a due tick in the past is negative, also
        // across the counter's wrap.
        const auto left = static_cast<std::int32_t>(due - Cas_GetTickCount());
        // With due = 5 and the counter at 0xFFFFFFFB, 10 ms are left. A due tick must lie less
        // than 2^31 ms ahead (about 24 days), or it reads as past.
        if (left <= 0)
            return true;
        // The clock is read again each round, so a sleep that runs long does not add up: 25 ms
        // left means sleeps of about 10, 10 and 5.
        Cas_Uspat(std::min<std::uint32_t>(static_cast<std::uint32_t>(left), kWaitStepMs));
    }
}

} // namespace cli
