// The run-time loader of the D2XX library: the simulator's shared library stands in for the
// real one, and a missing library must leave every call failing.
#include "link/D2XX.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "support/SimFixture.h"

namespace
{

#if defined(_WIN32)
// A system library every Windows process has, which is not the D2XX library.
constexpr const char* kCiziKnihovna = "kernel32.dll";
#else
constexpr const char* kCiziKnihovna = "libm.so.6";
#endif

struct Nacitani : ::testing::Test
{
    testbed::Seznam seznam;

    void SetUp() override { VORNLKX_Reset(); }
    void TearDown() override
    {
        VORNLKX_Close();
        D2XX_Uvolnit();
    }
};

TEST_F(Nacitani, SimulatorLibraryLoadsAndAModuleConnects)
{
    ASSERT_TRUE(D2XX_NactiKnihovnuZ(SIM_KNIHOVNA));
    ASSERT_NE(D2XX, &D2XX_Nedostupna);

    std::uint32_t pocet = 0;
    ASSERT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_OK);
    ASSERT_GE(pocet, 1u);
    EXPECT_NE(seznam.polozky[0].find("  S/N 3"), std::string::npos) << seznam.polozky[0];
    EXPECT_FALSE(VORNLKX_Data.LibraryVersion.empty());

    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
    TVORNLKX_Info info;
    ASSERT_EQ(VORNLKX_ReadInfo(info), VORNLKX_OK);
    EXPECT_EQ(info.TypoveOznaceni.rfind("VORN-724", 0), 0u) << info.TypoveOznaceni;
    EXPECT_EQ(info.DeviceStatus.size(), 16u);

    std::array<std::uint8_t, 16> data{};
    data[0] = 0xA5;
    ASSERT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_OK);
    std::uint8_t zpet = 0;
    ASSERT_EQ(VORNLKX_ReadReg(0, &zpet, 1), VORNLKX_OK);
    EXPECT_EQ(zpet, 0xA5);
}

TEST_F(Nacitani, MissingLibraryLeavesEveryCallFailing)
{
    EXPECT_FALSE(D2XX_NactiKnihovnuZ("libvorn-no-such-library.so"));
    EXPECT_EQ(D2XX, &D2XX_Nedostupna);

    std::uint32_t pocet = 7;
    EXPECT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_CHYBA_KNIHOVNY);
    EXPECT_EQ(pocet, 0u);
    EXPECT_TRUE(seznam.polozky.empty());
    EXPECT_EQ(VORNLKX_Open(0), VORNLKX_CHYBA_OTEVRENI);

    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_CHYBA_DRIVERU);
}

TEST_F(Nacitani, LibraryWithoutTheCallsIsRefused)
{
    // A real shared library that is not the D2XX library.
    EXPECT_FALSE(D2XX_NactiKnihovnuZ(kCiziKnihovna));
    EXPECT_EQ(D2XX, &D2XX_Nedostupna);
}

#if defined(_WIN32)
// The simulator's FTD2XX.DLL sits beside the test program, where Windows looks first: the tool's
// own load by the standard name finds it.
TEST_F(Nacitani, StandardNameFindsTheLibraryBesideTheProgram)
{
    ASSERT_TRUE(D2XX_NactiKnihovnu());
    std::uint32_t pocet = 0;
    ASSERT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_OK);
    EXPECT_GE(pocet, 1u);
}
#else
TEST_F(Nacitani, StandardNameIsLookedUpOnTheLibraryPath)
{
    // The test runs without the simulator's folder on the path; where a real library is
    // installed the load may succeed, otherwise it must fail cleanly.
    if (D2XX_NactiKnihovnu())
        GTEST_SKIP() << "a D2XX library is installed on this machine";
    EXPECT_EQ(D2XX, &D2XX_Nedostupna);
    std::uint32_t pocet = 0;
    EXPECT_EQ(VORNLKX_Search(seznam.Rozhrani(), pocet), VORNLKX_CHYBA_KNIHOVNY);
}
#endif

} // namespace
