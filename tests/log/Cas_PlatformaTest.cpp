// The platform's own clock and timer resolution, as the tool uses them on each system.
#include "platform/Cas.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

TEST(CasPlatforma, TimerResolutionIsGrantedAndGivenBack)
{
    // On Windows the system grants the 1 ms multimedia timer period; elsewhere there is nothing
    // to ask for. Raised twice and given back twice, as start-up and shutdown pair them.
    EXPECT_TRUE(Cas_ZvysitRozliseni());
    EXPECT_TRUE(Cas_ZvysitRozliseni());
    Cas_VratitRozliseni();
    Cas_VratitRozliseni();
}

TEST(CasPlatforma, SystemTickNeverRunsBackAndCountsMilliseconds)
{
    Cas_ZvysitRozliseni();
    const std::uint32_t zacatek = Cas_SystemTick();
    std::uint32_t predchozi = zacatek;
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint32_t ted = Cas_SystemTick();
        // Unsigned difference, as every caller takes it: correct across the 32-bit wrap too.
        ASSERT_LT(static_cast<std::uint32_t>(ted - predchozi), 1000u);
        predchozi = ted;
    }
    // A sleep is never shorter than asked; only the lower bound is certain.
    Cas_SystemSpanek(40);
    EXPECT_GE(static_cast<std::uint32_t>(Cas_SystemTick() - zacatek), 30u);
    Cas_VratitRozliseni();
}

TEST(CasPlatforma, SystemTimeIsAfterTheToolWasWritten)
{
    // 1.1.2024 in milliseconds since 1970: a clock in seconds or microseconds would miss it.
    const std::int64_t ted = Cas_SystemCas();
    EXPECT_GT(ted, 1704067200000);
    EXPECT_LT(ted, 1704067200000 * 2);
}

} // namespace
