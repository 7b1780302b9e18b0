/*
 * Supplies ticks, wall-clock time and sleeping through replaceable function pointers, and turns
 * instants into calendar fields and ISO 8601 text. Each pointer starts at the platform's function
 * and has a restore function that puts it back. Cas_Iso builds on Cas_NaUTC or Cas_NaMistni, and
 * both of these split the instant with Rozdelit first, so instants before 1970 get their
 * milliseconds by the same rule in either zone.
 */
#include "platform/Cas.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: the multimedia timer header builds on its types.
#include <mmsystem.h>
#endif

std::uint32_t Cas_SystemTick()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, so the tick after 4294967295 is 0. An unsigned difference
    // across that point still comes out right: 5 - 4294967290 gives 11.
    return static_cast<std::uint32_t>(ms.count());
}

// A function's address is a constant initialiser, so the source is in place before dynamic
// initialisers of other units run.
std::atomic<TCas_ZdrojTiku> Cas_Zdroj{&Cas_SystemTick};

void Cas_ObnovitSystemovy()
{
    Cas_Zdroj.store(&Cas_SystemTick);
}

std::int64_t Cas_SystemCas()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::int64_t>(ms.count());
}

std::atomic<TCas_ZdrojCasu> Cas_ZdrojCasu{&Cas_SystemCas};

void Cas_ObnovitSystemovyCas()
{
    Cas_ZdrojCasu.store(&Cas_SystemCas);
}

namespace
{

// Whole seconds and the millisecond within them, rounded towards the past so that instants
// before 1970 still get a millisecond of 0 to 999.
struct TRozdeleni
{
    std::int64_t Sekundy;
    std::int32_t Milisekunda;
};

TRozdeleni Rozdelit(std::int64_t ms)
{
    std::int64_t sekundy = ms / 1000;
    std::int64_t zbytek = ms % 1000;
    // C++ division truncates towards zero: -1 ms gives 0 s and -1 ms, which becomes -1 s and 999
    // ms here.
    if (zbytek < 0)
    {
        zbytek += 1000;
        --sekundy;
    }
    return {sekundy, static_cast<std::int32_t>(zbytek)};
}

} // namespace

TCas_DatumCas Cas_NaUTC(std::int64_t ms)
{
    using namespace std::chrono;
    const TRozdeleni r = Rozdelit(ms);
    const sys_seconds okamzik{seconds{r.Sekundy}};
    // floor, not a truncating cast, keeps the time of day non-negative: second -1 belongs to day
    // -1, 31 December 1969, at 23:59:59.
    const sys_days den = floor<days>(okamzik);
    const year_month_day datum{den};
    const hh_mm_ss<seconds> cas{okamzik - den};

    TCas_DatumCas v;
    v.Rok = static_cast<std::int32_t>(static_cast<int>(datum.year()));
    v.Mesic = static_cast<std::int32_t>(static_cast<unsigned>(datum.month()));
    v.Den = static_cast<std::int32_t>(static_cast<unsigned>(datum.day()));
    v.Hodina = static_cast<std::int32_t>(cas.hours().count());
    v.Minuta = static_cast<std::int32_t>(cas.minutes().count());
    v.Sekunda = static_cast<std::int32_t>(cas.seconds().count());
    v.Milisekunda = r.Milisekunda;
    return v;
}

TCas_DatumCas Cas_NaMistni(std::int64_t ms)
{
    const TRozdeleni r = Rozdelit(ms);
    const std::time_t sekundy = static_cast<std::time_t>(r.Sekundy);

    // The reentrant conversion need not look at TZ again once it has read it; tzset lets a
    // changed zone take effect the way plain localtime would.
    std::tm tm{};
#if defined(_WIN32)
    _tzset();
    const bool prevedeno = localtime_s(&tm, &sekundy) == 0;
#else
    tzset();
    const bool prevedeno = localtime_r(&sekundy, &tm) != nullptr;
#endif
    if (!prevedeno)
    {
        // Out of the C library's range: UTC is the best there is.
        return Cas_NaUTC(ms);
    }

    TCas_DatumCas v;
    // tm counts years from 1900 and months from 0.
    v.Rok = static_cast<std::int32_t>(tm.tm_year) + 1900;
    v.Mesic = static_cast<std::int32_t>(tm.tm_mon) + 1;
    v.Den = static_cast<std::int32_t>(tm.tm_mday);
    v.Hodina = static_cast<std::int32_t>(tm.tm_hour);
    v.Minuta = static_cast<std::int32_t>(tm.tm_min);
    v.Sekunda = static_cast<std::int32_t>(tm.tm_sec);
    // tm carries no fraction of a second, so the millisecond comes from the split.
    v.Milisekunda = r.Milisekunda;
    return v;
}

std::string Cas_Iso(std::int64_t ms, TCas_Iso forma)
{
    using namespace std::chrono;
    const bool mistni = forma == TCas_Iso::Mistni;
    const TCas_DatumCas t = mistni ? Cas_NaMistni(ms) : Cas_NaUTC(ms);
    const char* vzor = forma == TCas_Iso::UtcKompaktni ? "%04d%02d%02dT%02d%02d%02d"
                                                       : "%04d-%02d-%02dT%02d:%02d:%02d";
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), vzor, t.Rok, t.Mesic, t.Den, t.Hodina, t.Minuta,
                  t.Sekunda);
    // Copied out because the suffix below is printed into the same buffer.
    std::string v = text.data();
    switch (forma)
    {
    case TCas_Iso::Utc:
    case TCas_Iso::UtcKompaktni:
        return v + "Z";
    case TCas_Iso::UtcMilisekundy:
        std::snprintf(text.data(), text.size(), ".%03dZ", t.Milisekunda);
        return v + text.data();
    case TCas_Iso::UtcBezZony:
        return v;
    case TCas_Iso::Mistni:
        break;
    }
    // The offset is what the local date and time read as UTC lie ahead of the instant.
    const sys_days den{year{t.Rok} / month{static_cast<unsigned>(t.Mesic)} /
                       day{static_cast<unsigned>(t.Den)}};
    const sys_time<milliseconds> jakoUtc = den + hours{t.Hodina} + minutes{t.Minuta} +
                                           seconds{t.Sekunda} + milliseconds{t.Milisekunda};
    // For 05:19:36 UTC shown locally as 06:19:36 the difference is 3600000 ms, so 60 minutes and
    // "+01:00".
    const std::int64_t minuty = (jakoUtc.time_since_epoch().count() - ms) / 60000;
    const std::int64_t a = minuty < 0 ? -minuty : minuty;
    // The sign is printed apart from the hours because an offset of -30 minutes has zero whole
    // hours and would lose it; this way it reads "-00:30".
    std::snprintf(text.data(), text.size(), "%c%02d:%02d", minuty < 0 ? '-' : '+',
                  static_cast<int>(a / 60), static_cast<int>(a % 60));
    return v + text.data();
}

void Cas_SystemSpanek(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::atomic<TCas_Spanek> Cas_ZdrojSpanku{&Cas_SystemSpanek};

void Cas_ObnovitSystemovySpanek()
{
    Cas_ZdrojSpanku.store(&Cas_SystemSpanek);
}

#if defined(_WIN32)
bool Cas_ZvysitRozliseni()
{
    // Each granted request has to be matched by a timeEndPeriod with the same value, which
    // Cas_VratitRozliseni makes.
    return timeBeginPeriod(1) == TIMERR_NOERROR;
}
void Cas_VratitRozliseni()
{
    timeEndPeriod(1);
}
#else
bool Cas_ZvysitRozliseni()
{
    // Nothing to raise here, so the request counts as granted.
    return true;
}
void Cas_VratitRozliseni() {}
#endif
