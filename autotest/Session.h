// Finding and opening one module the way the window does (search, open with a hello, read
// the identification), for programs that test a module without the window.
#pragma once

#include "autotest/Result.h"
#include "link/VORN_LKX.h"

#include <string>
#include <vector>

namespace autotest
{

struct FoundModule
{
    int index = 0;              // position in the search's module table
    std::string listText;       // "VORN-7241  S/N 312345", as the window lists it
    std::string usbSerial;      // FTDI serial number of channel A, "312345A"
    std::string usbDescription; // FTDI description of channel A, "VORN-7241 A"
    std::string serial;         // usbSerial without the channel letter
};

enum class SessionError
{
    None,
    Library,        // the D2XX library failed (or is not loaded)
    NoModule,       // the search found no module
    NotFound,       // no module matches the selector
    Open,           // the module could not be opened or did not answer the hello
    Identification, // the identification could not be read
};

// Searches the FTDI devices. On failure `error` holds the text and the list is empty.
std::vector<FoundModule> findModules(SessionError& error, std::string& message);

// The results record's identification from the link's record and the search's entry.
ModuleIdentity identityOf(const TVORNLKX_Info& info, const FoundModule& module);

// One opened module. Opening closes whatever module the link had open; the destructor
// closes the module again.
class Session
{
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // `selector`: empty for the first module found; a serial number as listed ("312345") or
    // with its channel letter ("312345A"); or the module's index in the list ("0", "1", ...).
    // A serial number wins over an index of the same spelling.
    SessionError open(const std::string& selector, std::string& message);
    void close();
    bool isOpen() const { return open_; }

    // Identification and decoded Device Status of the open module, with its USB serial
    // number and description.
    const ModuleIdentity& identity() const { return identity_; }
    const FoundModule& module() const { return module_; }

private:
    bool open_ = false;
    ModuleIdentity identity_;
    FoundModule module_;
};

} // namespace autotest
