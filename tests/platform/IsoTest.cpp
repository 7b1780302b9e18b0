// ISO 8601 texts of the system time, as the records, reports and logger write them.
#include "platform/Cas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

constexpr std::int64_t kInstant = 1797484776250; // 2026-12-17 05:19:36.250 UTC

TEST(Iso, UtcForms)
{
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::Utc), "2026-12-17T05:19:36Z");
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::UtcMilisekundy), "2026-12-17T05:19:36.250Z");
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::UtcBezZony), "2026-12-17T05:19:36");
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::UtcKompaktni), "20261217T051936Z");
    EXPECT_EQ(Cas_Iso(0, TCas_Iso::UtcMilisekundy), "1970-01-01T00:00:00.000Z");
    // Before 1970 the second is still the one the instant lies in.
    EXPECT_EQ(Cas_Iso(-1, TCas_Iso::UtcMilisekundy), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Cas_Iso(951782400000, TCas_Iso::Utc), "2000-02-29T00:00:00Z");
}

#if !defined(_WIN32)
// setenv changes the zone of the whole process, so the test remembers the caller's TZ, sets its
// own zones and puts the old state back at the end, unset if it was unset.
TEST(Iso, LocalWithItsOffset)
{
    const char* old = std::getenv("TZ");
    // Copied before the first setenv, because the text getenv points to may be overwritten by it.
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::Mistni), "2026-12-17T06:19:36+01:00");
    // 180 days earlier is 20 June, in summer time: 05:19:36 + 2 h. The LL keeps the product,
    // 15552000000, from overflowing an int.
    EXPECT_EQ(Cas_Iso(kInstant - 180LL * 86400000, TCas_Iso::Mistni), "2026-06-20T07:19:36+02:00");
    // POSIX counts offsets westward, so 3:30 here means UTC-03:30 and 05:19:36 becomes 01:49:36.
    setenv("TZ", "<-0330>3:30", 1);
    EXPECT_EQ(Cas_Iso(kInstant, TCas_Iso::Mistni), "2026-12-17T01:49:36-03:30");
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}
#endif

} // namespace
