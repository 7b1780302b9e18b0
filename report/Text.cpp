/*
 * Gives the report writers their UTC time texts, each made from milliseconds since the clock's
 * epoch, and the serial number that identifies a module.
 */
#include "report/Text.h"

#include "platform/Cas.h"

namespace report
{

namespace
{

std::int64_t msOf(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

std::string utcIso(std::chrono::system_clock::time_point t)
{
    return Cas_Iso(msOf(t), TCas_Iso::Utc);
}

std::string utcIsoNoZone(std::chrono::system_clock::time_point t)
{
    return Cas_Iso(msOf(t), TCas_Iso::UtcBezZony);
}

std::string utcCompact(std::chrono::system_clock::time_point t)
{
    return Cas_Iso(msOf(t), TCas_Iso::UtcKompaktni);
}

std::string moduleSerial(std::string_view identificationSerial, std::string_view usbSerial)
{
    // Trimmed before the test, so a serial made only of padding counts as empty and the USB one is
    // used.
    const std::string_view serial = paddingTrimmed(identificationSerial);
    return std::string(serial.empty() ? paddingTrimmed(usbSerial) : serial);
}

} // namespace report
