// The link over libftdi1 on emulated FT2232H chips, each with a module of the simulator behind
// it; the same virtual clock as the simulator's own test bed.
#pragma once

#include "link/D2XX_Ftdi.h"
#include "support/SimFixture.h"
#include "usb/EmulovanyCip.h"

#include <memory>

namespace testbed
{

class UsbFixture : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    Seznam seznam;
    std::unique_ptr<usbemu::EmulovanyCip> cip;

    void SetUp() override { VirtualniCas::Nastavit(1000); }

    // Puts the simulator's modules on the emulated bus and the libftdi calls in service.
    void Zapojit()
    {
        sim::makeCurrent(&simulator);
        simulator.resetLiveTime();
        cip = std::make_unique<usbemu::EmulovanyCip>(simulator);
        ASSERT_TRUE(D2XX_NactiFtdi());
        // A transfer that never completes gives up within one poll of the link, with room for a
        // loaded machine.
        D2XX_FtdiNastavitCekani(500, 1000);
        RQ9_Reset();
        VORNLKX_Reset();
    }

    void TearDown() override
    {
        VORNLKX_Close();
        D2XX_UvolnitFtdi();
        D2XX_FtdiNastavitCekani(250, 1000);
        cip.reset();
        EXPECT_TRUE(simulator.overlaps().empty());
        EXPECT_TRUE(simulator.closedHandleCalls().empty());
        sim::makeCurrent(nullptr);
        Cas_ObnovitSystemovy();
    }

    int Modul(const std::string& serial = "312345", const std::string& popis = "VORN-7241")
    {
        sim::ModuleSpec m;
        m.serial = serial;
        m.description = popis;
        return simulator.addModule(m);
    }

    std::uint32_t Hledat()
    {
        std::uint32_t pocet = 0;
        EXPECT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_OK);
        return pocet;
    }
};

} // namespace testbed
