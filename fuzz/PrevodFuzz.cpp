// The window's text conversions: the Device Status decoding and the AOUT entry conversion take
// any text.
#include "app/AOUT.h"
#include "app/DeviceStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto radky = DeviceStatus_Radky(text);
    for (const QString& r : radky)
        if (r.isEmpty() && &r != &radky[3])
            std::abort();

    for (int vystup = 0; vystup < 2; ++vystup)
    {
        std::uint16_t kod = 0x1234;
        const int r = AOUT_Prevod(text, vystup, kod);
        if (r != AOUT_OK && kod != 0x1234)
            std::abort(); // a refused entry must leave the code alone
    }
    return 0;
}
