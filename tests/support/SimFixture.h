// Shared test bed: a simulator installed behind the D2XX table, a virtual clock that moves one
// millisecond per reading, and the link's globals back at their start values.
#pragma once

#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"
#if defined(VORN_PRES_USB)
#include "usb/Sbernice.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace testbed
{

// Every reading of the tick moves the clock on by `krok` ms, so a busy wait of 1000 ms ends
// after about a thousand polls with no real waiting.
struct VirtualniCas
{
    static inline std::atomic<std::uint32_t> ted{0};
    static inline std::atomic<std::uint32_t> krok{1};
    static std::uint32_t Tick() { return ted.fetch_add(krok.load()); }
    static void Nastavit(std::uint32_t t, std::uint32_t k = 1)
    {
        ted = t;
        krok = k;
        Cas_Zdroj = &Tick;
    }
};

// The window's module list, as a plain vector.
struct Seznam
{
    std::vector<std::string> polozky;
    int vybrana = -1;
    int vymazani = 0;

    TSeznamModulu Rozhrani()
    {
        TSeznamModulu r;
        r.Kontext = this;
        r.Vymazat = [](void* k)
        {
            auto* s = static_cast<Seznam*>(k);
            s->polozky.clear();
            s->vybrana = -1;
            ++s->vymazani;
        };
        r.Pridat = [](void* k, const std::string& t)
        { static_cast<Seznam*>(k)->polozky.push_back(t); };
        r.NastavitIndex = [](void* k, int i) { static_cast<Seznam*>(k)->vybrana = i; };
        return r;
    }
};

// 128 identification bytes from eight 16-character fields (shorter fields padded with blanks).
inline std::array<std::uint8_t, 128> Identifikace(const std::array<std::string, 8>& pole)
{
    std::array<std::uint8_t, 128> r{};
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 16; ++j)
            r[i * 16 + j] =
                j < pole[i].size() ? static_cast<std::uint8_t>(pole[i][j]) : std::uint8_t{' '};
    return r;
}

class SimFixture : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    Seznam seznam;
#if defined(VORN_PRES_USB)
    std::unique_ptr<usbemu::Sbernice> usb;
#endif

    void SetUp() override
    {
        VirtualniCas::Nastavit(1000);
        sim::install(simulator);
#if defined(VORN_PRES_USB)
        // The same suites over libftdi1 and emulated USB chips.
        usb = std::make_unique<usbemu::Sbernice>(simulator);
#endif
        RQ9_Reset();
        VORNLKX_Reset();
    }

    void TearDown() override
    {
        VORNLKX_Close();
#if defined(VORN_PRES_USB)
        usb.reset();
#endif
        EXPECT_TRUE(simulator.overlaps().empty());
        EXPECT_TRUE(simulator.closedHandleCalls().empty());
        sim::uninstall();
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

    // Search and open the module shown at `index` of the list.
    void Pripojit(int index = 0)
    {
        Hledat();
        ASSERT_EQ(VORNLKX_Open(index), VORNLKX_OK);
        simulator.clearRecords();
    }
};

} // namespace testbed
