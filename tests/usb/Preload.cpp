#include "usb/Preload.h"

#include <cstdlib>
#include <string>

namespace usbemu
{

namespace
{

void Pridat(const char* promenna, const std::string& co, char oddelovac)
{
    std::string hodnota = co;
    if (const char* p = std::getenv(promenna); p != nullptr && *p != '\0')
        hodnota = std::string(p) + oddelovac + co;
    setenv(promenna, hodnota.c_str(), 1);
}

} // namespace

void NastavitPreload()
{
    Pridat("LD_PRELOAD", "libumockdev-preload.so.0", ':');
    // AddressSanitizer wants to come first among the libraries; the preload comes before it.
    Pridat("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    // A suppression file named already (by the test driver) stays the one in force.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    if (lsan == nullptr || std::string(lsan).find("suppressions=") == std::string::npos)
        Pridat("LSAN_OPTIONS", std::string("suppressions=") + VORN_USB_LSAN_SUPPRESSIONS, ':');
}

} // namespace usbemu
