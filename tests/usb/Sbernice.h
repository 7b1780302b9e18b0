// The simulator's modules on an emulated USB bus, reached through libftdi1: the call table that
// the link uses becomes libftdi's, and every search or open first brings the bus up to the
// simulator (modules added or unplugged since). The link's suites run on it unchanged.
#pragma once

#include "usb/EmulovanyCip.h"

#include <memory>

namespace usbemu
{

class Sbernice
{
public:
    // `simulator` must be the one in service (sim::install or sim::makeCurrent).
    explicit Sbernice(sim::Simulator& simulator);
    // Closes what libftdi still holds and puts the simulator's own table back.
    ~Sbernice();
    Sbernice(const Sbernice&) = delete;
    Sbernice& operator=(const Sbernice&) = delete;

    EmulovanyCip& Cip() { return *cip_; }

private:
    std::unique_ptr<EmulovanyCip> cip_;
};

} // namespace usbemu
