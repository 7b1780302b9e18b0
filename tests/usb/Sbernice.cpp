#include "usb/Sbernice.h"

#include "link/D2XX_Ftdi.h"

#include <stdexcept>

namespace usbemu
{

namespace
{

EmulovanyCip* aktivni = nullptr;

TD2XX_Status D2XX_API Seznam(std::uint32_t* pocet)
{
    aktivni->Doplnit();
    return D2XX_Ftdi().CreateDeviceInfoList(pocet);
}

TD2XX_Status D2XX_API Otevrit(int index, TD2XX_Handle* handle)
{
    aktivni->Doplnit();
    return D2XX_Ftdi().Open(index, handle);
}

TD2XX Tabulka{};

} // namespace

Sbernice::Sbernice(sim::Simulator& simulator)
{
    cip_ = std::make_unique<EmulovanyCip>(simulator);
    aktivni = cip_.get();
    if (!D2XX_NactiFtdi())
        throw std::runtime_error("libusb could not be started");
    Tabulka = D2XX_Ftdi();
    Tabulka.CreateDeviceInfoList = &Seznam;
    Tabulka.Open = &Otevrit;
    ::D2XX = &Tabulka;
    // A transfer that never completes gives up within one poll of the link, with room for a
    // loaded machine.
    D2XX_FtdiNastavitCekani(500, 1000);
}

Sbernice::~Sbernice()
{
    D2XX_UvolnitFtdi();
    D2XX_FtdiNastavitCekani(250, 1000);
    ::D2XX = &sim::Simulator::api();
    cip_.reset();
    aktivni = nullptr;
}

} // namespace usbemu
