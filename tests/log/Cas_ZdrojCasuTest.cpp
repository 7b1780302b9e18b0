// The system-time source and its calendar conversions, which the log's date-time stamps use.
#include "tests/log/LogTestPomocnik.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

using namespace logtest;

namespace
{

// Reads the C++ system clock directly, so the source under test is compared with an independent
// reading.
std::int64_t TedMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A tick source with a fixed value that the real clock is unlikely to show, so the test can tell
// whether it is still installed.
std::uint32_t PevnyTik()
{
    return 99;
}

TEST(CasZdrojCasu, DefaultSourceIsTheSystemClock)
{
    ASSERT_EQ(Cas_ZdrojCasu.load(), &Cas_SystemCas);
    // The tested reading is taken between two others and must lie between them. This needs no
    // tolerance, but it does assume that the system clock is not set back meanwhile.
    const std::int64_t pred = TedMs();
    const std::int64_t ted = Cas_GetSystemTime();
    const std::int64_t po = TedMs();
    EXPECT_LE(pred, ted);
    EXPECT_LE(ted, po);
}

TEST(CasZdrojCasu, InstalledSourceIsUsedAndRestoredAlone)
{
    // These are plain tests without LogFixture, so nothing else puts the sources back. The checks
    // are EXPECT rather than ASSERT, so that both restoring calls run even after a failed one.
    Cas_Zdroj.store(&PevnyTik);
    Cas.store(1234);
    Cas_ZdrojCasu.store(&TestCas);
    EXPECT_EQ(Cas_GetSystemTime(), 1234);

    Cas_ObnovitSystemovyCas();
    EXPECT_EQ(Cas_ZdrojCasu.load(), &Cas_SystemCas);
    // Putting the system time back leaves the tick source as it was.
    EXPECT_EQ(Cas_GetTickCount(), 99u);

    Cas_ObnovitSystemovy();
    EXPECT_EQ(Cas_ZdrojCasu.load(), &Cas_SystemCas);
}

struct TKalendarPripad
{
    std::int64_t Ms;
    TCas_DatumCas Dc;
};

// Compares field by field, so a failure names the part of the date that differs.
void OcekavatStejne(const TCas_DatumCas& a, const TCas_DatumCas& b)
{
    EXPECT_EQ(a.Rok, b.Rok);
    EXPECT_EQ(a.Mesic, b.Mesic);
    EXPECT_EQ(a.Den, b.Den);
    EXPECT_EQ(a.Hodina, b.Hodina);
    EXPECT_EQ(a.Minuta, b.Minuta);
    EXPECT_EQ(a.Sekunda, b.Sekunda);
    EXPECT_EQ(a.Milisekunda, b.Milisekunda);
}

// Instants before 1970 must round down, not towards zero: -1001 ms is second -2 plus 999 ms, hence
// 23:59:58.999. The other rows cover a leap day, a second count past 31 bits, and 1 March 2100,
// which follows 28 February because 2100 is no leap year.
const TKalendarPripad UtcPripady[] = {
    {0, {1970, 1, 1, 0, 0, 0, 0}},
    {999, {1970, 1, 1, 0, 0, 0, 999}},
    {1000, {1970, 1, 1, 0, 0, 1, 0}},
    {1707455223045, {2024, 2, 9, 5, 7, 3, 45}},
    {1709251199999, {2024, 2, 29, 23, 59, 59, 999}},
    {946684799999, {1999, 12, 31, 23, 59, 59, 999}},
    {2147483648001, {2038, 1, 19, 3, 14, 8, 1}},
    {4107542400000, {2100, 3, 1, 0, 0, 0, 0}},
    {-1, {1969, 12, 31, 23, 59, 59, 999}},
    {-1000, {1969, 12, 31, 23, 59, 59, 0}},
    {-1001, {1969, 12, 31, 23, 59, 58, 999}},
    {-14182939500, {1969, 7, 20, 20, 17, 40, 500}},
};

class CasNaUTC : public ::testing::TestWithParam<TKalendarPripad>
{
};

TEST_P(CasNaUTC, CalendarFieldsOfTheInstant)
{
    OcekavatStejne(Cas_NaUTC(GetParam().Ms), GetParam().Dc);
}

INSTANTIATE_TEST_SUITE_P(Pripady, CasNaUTC, ::testing::ValuesIn(UtcPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// In UTC the local conversion must agree with the UTC one, before 1970 as well.
TEST_P(CasNaUTC, LocalInUtcZoneAgrees)
{
    // The guard must exist before TZ is changed. Its destructor restores the variable on each way
    // out, the return made by a skip included.
    TZamekZony zona;
    NASTAVIT_ZONU_NEBO_PRESKOCIT("UTC0");
    OcekavatStejne(Cas_NaMistni(GetParam().Ms), GetParam().Dc);
}

struct TMistniPripad
{
    const char* Zona;
    std::int64_t Ms;
    TCas_DatumCas Dc;
};

// In TZ the sign is what is added to local time to reach UTC, so "<-0330>3:30" lies west. 02:00
// UTC on 1 January 2024 becomes 22:30 on the last day of 2023.
const TMistniPripad MistniPripady[] = {
    {ZonaSEC, 1705361400250, {2024, 1, 16, 0, 30, 0, 250}},
    {ZonaSEC, 1719835200007, {2024, 7, 1, 14, 0, 0, 7}},
    {"<-0330>3:30", 1704074400000, {2023, 12, 31, 22, 30, 0, 0}},
    {"<+0545>-5:45", 1707455223045, {2024, 2, 9, 10, 52, 3, 45}},
    {"<-0330>3:30", -1, {1969, 12, 31, 20, 29, 59, 999}},
};

class CasNaMistni : public ::testing::TestWithParam<TMistniPripad>
{
protected:
    // Windows' C library converts no instant before 1970 to local time; the conversion falls
    // back to UTC there, as it does out of any C library's range.
    static TCas_DatumCas Ocekavano(const TMistniPripad& p)
    {
#if defined(_WIN32)
        if (p.Ms < 0)
            return Cas_NaUTC(p.Ms);
#endif
        return p.Dc;
    }
};

TEST_P(CasNaMistni, FollowsTheZoneInTZ)
{
    TZamekZony zona;
    NASTAVIT_ZONU_NEBO_PRESKOCIT(GetParam().Zona);
    OcekavatStejne(Cas_NaMistni(GetParam().Ms), Ocekavano(GetParam()));
}

// A zone set without an explicit tzset is still picked up.
TEST_P(CasNaMistni, ChangedZoneTakesEffectWithoutTzset)
{
    TZamekZony zona;
    // The zone is loaded and used once as UTC, so that the C library already holds a zone which
    // the later change has to replace.
    NASTAVIT_ZONU_NEBO_PRESKOCIT("UTC0");
    (void)Cas_NaMistni(0);
    const auto cilova = ZonaProPlatformu(GetParam().Zona);
    if (!cilova)
        GTEST_SKIP() << "TZ on this platform cannot express the zone " << GetParam().Zona;
    // NastavitTZ changes the variable alone. TZamekZony::Nastavit would also re-read the zone and
    // hide what is tested here.
    NastavitTZ(cilova->c_str());
    OcekavatStejne(Cas_NaMistni(GetParam().Ms), Ocekavano(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Pripady, CasNaMistni, ::testing::ValuesIn(MistniPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
