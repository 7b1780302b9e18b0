#include "usb/UsbFixture.h"

#include <algorithm>

namespace
{

using testbed::UsbFixture;

TEST_F(UsbFixture, ListsEachChannelWithTheSuffixesOfTheDeviceLibrary)
{
    Modul("312345", "VORN-7241");
    Modul("398765", "VORN-7240");
    Zapojit();

    std::uint32_t n = 0;
    ASSERT_EQ(D2XX->CreateDeviceInfoList(&n), D2XX_OK);
    ASSERT_EQ(n, 4u);
    struct Ocekavano
    {
        const char* cislo;
        const char* popis;
    };
    const Ocekavano ocekavano[] = {{"312345A", "VORN-7241 A"},
                                   {"312345B", "VORN-7241 B"},
                                   {"398765A", "VORN-7240 A"},
                                   {"398765B", "VORN-7240 B"}};
    for (std::uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        std::uint32_t flags = 99, typ = 0, id = 0, loc = 0;
        char cislo[D2XX_DELKA_SERIOVEHO_CISLA] = {};
        char popis[D2XX_DELKA_POPISU] = {};
        TD2XX_Handle h = &n;
        ASSERT_EQ(D2XX->GetDeviceInfoDetail(i, &flags, &typ, &id, &loc, cislo, popis, &h), D2XX_OK);
        EXPECT_STREQ(cislo, ocekavano[i].cislo);
        EXPECT_STREQ(popis, ocekavano[i].popis);
        EXPECT_EQ(id, 0x04036010u);
        EXPECT_EQ(typ, 6u);     // FT2232H
        EXPECT_EQ(flags, 0x2u); // high speed, not open
        EXPECT_EQ(h, nullptr);
    }
}

TEST_F(UsbFixture, SearchFindsTheModuleAndOpenSaysHello)
{
    Modul();
    Zapojit();
    ASSERT_EQ(Hledat(), 1u);
    EXPECT_EQ(seznam.polozky.at(0), "VORN-7241  S/N 312345");
    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
    ASSERT_FALSE(simulator.requests(0).empty());
    EXPECT_EQ(simulator.requests(0).back().command, RQ9_PRIKAZ_HELLO);
}

} // namespace
