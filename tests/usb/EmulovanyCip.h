// An FT2232H on an emulated USB bus: umockdev shows libusb a sysfs device 0403:6010 with its
// descriptors and answers the usbdevfs requests on its device node, and behind the chip's
// channel A sits a module of the project's simulator. libftdi1 and libusb run unmodified, so
// everything from the link down to the USB requests is the real code.
//
// The test process must run under umockdev's preload library (the test's main sees to it).
#pragma once

#include "sim/Simulator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usbemu
{

// What the emulated chip does wrong, from the moment it is set until it is cleared.
enum class Porucha
{
    Zadna,
    StallIn,         // the IN endpoint answers every transfer with a stall
    StallOut,        // the OUT endpoint stalls: nothing written reaches the module
    NikdyNedokonci,  // IN transfers are taken but never complete (until cancelled)
    Zmizi,           // the device is gone: every request fails with ENODEV
    KratkyPaket,     // a reply is cut short: only its first packet's first half arrives
    JenStavoveBajty, // IN packets carry the two status bytes only; replies stay in the chip
};

// A vendor control request the chip received (bRequest, wValue, wIndex).
struct Pozadavek
{
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

class EmulovanyCip
{
public:
    // One FT2232H per module of `simulator` (its serial number and description as the chip's
    // strings), on bus 1 from address 2 on. The simulator must be the one in service
    // (sim::makeCurrent or sim::install).
    explicit EmulovanyCip(sim::Simulator& simulator);
    ~EmulovanyCip();
    EmulovanyCip(const EmulovanyCip&) = delete;
    EmulovanyCip& operator=(const EmulovanyCip&) = delete;

    // Brings the bus up to the simulator: chips for modules added since, and each module's
    // chip on or off the bus as the module is plugged or not.
    void Doplnit();

    void NastavitPoruchu(int modul, Porucha p);
    // Whether the kernel's serial driver holds the interface (0: channel A, 1: channel B).
    bool OvladacJadra(int modul, int rozhrani) const;
    // Vendor control requests the chip received, oldest first.
    std::vector<Pozadavek> Pozadavky(int modul) const;
    // The chip's latency timer in ms (16 until someone sets it).
    int Latence(int modul) const;
    // Clients (open device nodes) whose URBs are still pending or unreaped.
    int NevyzvednuteUrb(int modul) const;
    // The device node of a module, under the testbed's root.
    std::string UzelZarizeni(int modul) const;
    // The testbed's root: UMOCKDEV_DIR of a process that is to see the bus.
    std::string Koren() const;
    // Whether the device node may be opened (as the udev rule decides on a real system).
    void NastavitPristup(int modul, bool povolen);

    struct Zarizeni;

private:
    struct Stav;
    void Pridat(Zarizeni& z);
    void Odebrat(Zarizeni& z);
    std::unique_ptr<Stav> stav_;
};

} // namespace usbemu
