/*
 * Searches for modules, picks the one a selector names, opens it and reads its identification. The
 * search leaves its results in the global VORNLKX_Data; findModules copies them into values of its
 * own, and identityOf takes the library version from the same global, so a search has to come
 * first. A session counts as open only once the identification has been read, and a failure at an
 * earlier step leaves it closed with a text for the user in message.
 */
#include "autotest/Session.h"

#include "link/VORN_LKX.h"
#include "module/DeviceStatus.h"

#include <algorithm>
#include <cctype>

namespace autotest
{

namespace
{

// The window's texts for the same outcomes.
constexpr const char* kLibraryText = "Chyba přístupu ke knihovně FTD2XX.dll";
constexpr const char* kNoModuleText = "Nenalezen USB modul";
constexpr const char* kOpenText = "Chyba připojení vybraného modulu";
constexpr const char* kIdentificationText = "Chyba čtení identifikace zařízení";

// The search fills the window's list through callbacks; here nobody needs them.
TSeznamModulu silentList()
{
    TSeznamModulu list;
    list.Vymazat = [](void*) {};
    list.Pridat = [](void*, const std::string&) {};
    list.NastavitIndex = [](void*, int) {};
    return list;
}

// At most nine digits, so the number stays below 1000000000 and std::stoul cannot overflow even a
// 32-bit unsigned long.
bool allDigits(const std::string& s)
{
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::vector<FoundModule> findModules(SessionError& error, std::string& message)
{
    error = SessionError::None;
    message.clear();
    std::vector<FoundModule> found;
    std::uint32_t count = 0;
    if (VORNLKX_Search(silentList(), count) != VORNLKX_OK)
    {
        error = SessionError::Library;
        message = kLibraryText;
        return found;
    }
    // The count comes from the search, the table has a fixed size: the second bound keeps the
    // index inside it.
    for (std::uint32_t i = 0; i < count && i < VORNLKX_MAX_MODULU; ++i)
    {
        const TDiagData& d = VORNLKX_Data.DiagData[i];
        FoundModule m;
        m.index = static_cast<int>(i);
        m.listText = VORNLKX_Data.TabulkaModulu[i];
        m.usbSerial = d.SerialNumber;
        m.usbDescription = d.Description;
        // Drops the channel letter: "312345A" gives "312345". An empty serial number stays empty
        // instead of wrapping size() - 1.
        m.serial = d.SerialNumber.substr(0, d.SerialNumber.empty() ? 0 : d.SerialNumber.size() - 1);
        found.push_back(std::move(m));
    }
    if (found.empty())
    {
        error = SessionError::NoModule;
        message = kNoModuleText;
    }
    return found;
}

ModuleIdentity identityOf(const TVORNLKX_Info& info, const FoundModule& module)
{
    ModuleIdentity id;
    id.implementation = info.ImplementaceRQ9;
    id.type = info.TypoveOznaceni;
    id.serial = info.VyrobniCislo;
    id.firmware = info.Firmware;
    id.fpga = info.FPGA;
    id.status = info.Status;
    id.ioBoard1 = info.VyrobniCisloIO1;
    id.ioBoard2 = info.VyrobniCisloIO2;
    id.deviceStatus = info.DeviceStatus;
    id.usbSerial = module.usbSerial;
    id.usbDescription = module.usbDescription;
    id.d2xxVersion = VORNLKX_Data.LibraryVersion;
    id.decoded = modul::decodeDeviceStatus(info.DeviceStatus);
    return id;
}

Session::~Session()
{
    close();
}

void Session::close()
{
    if (open_)
        VORNLKX_Close();
    open_ = false;
}

SessionError Session::open(const std::string& selector, std::string& message)
{
    close();
    SessionError error = SessionError::None;
    const std::vector<FoundModule> found = findModules(error, message);
    if (error != SessionError::None)
        return error;

    // front() is valid here, as findModules reports an empty list as NoModule.
    const FoundModule* chosen = selector.empty() ? &found.front() : nullptr;
    for (const FoundModule& m : found)
        if (chosen == nullptr && (selector == m.serial || selector == m.usbSerial))
            chosen = &m;
    // Reached only when no serial number matched. With two modules found, "1" picks the second,
    // while "2" falls through to NotFound.
    if (chosen == nullptr && allDigits(selector))
    {
        const unsigned long index = std::stoul(selector);
        if (index < found.size())
            chosen = &found[index];
    }
    if (chosen == nullptr)
    {
        message = "Modul \"" + selector + "\" nenalezen";
        return SessionError::NotFound;
    }

    if (VORNLKX_Open(chosen->index) != VORNLKX_OK)
    {
        message = kOpenText;
        return SessionError::Open;
    }
    TVORNLKX_Info info;
    if (VORNLKX_ReadInfo(info) != VORNLKX_OK)
    {
        // open_ is still false, so close() would not release the module; it has to be closed here.
        VORNLKX_Close();
        message = kIdentificationText;
        return SessionError::Identification;
    }
    open_ = true;
    module_ = *chosen;
    identity_ = identityOf(info, *chosen);
    message = "OK";
    return SessionError::None;
}

} // namespace autotest
