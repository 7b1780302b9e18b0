// Time base of the whole tool: a 32-bit millisecond tick counter that wraps after 2^32 ms.
// Callers only ever take unsigned differences of two readings, so the wrap does no harm.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A tick source returns milliseconds since some fixed start. Tests replace it with a virtual
// clock so that the 1000 ms reply wait and the worker's intervals run without real waiting.
using TCas_ZdrojTiku = std::uint32_t (*)();

// Written by tests (before any traffic) and read by every thread: atomic, no other guard.
extern std::atomic<TCas_ZdrojTiku> Cas_Zdroj;

// The platform's own monotonic millisecond tick (steady clock, truncated to 32 bits).
std::uint32_t Cas_SystemTick();

// The current tick through the installed source.
inline std::uint32_t Cas_GetTickCount()
{
    return Cas_Zdroj.load(std::memory_order_relaxed)();
}

// Puts the platform's own tick back in place.
void Cas_ObnovitSystemovy();

// Wall-clock time for date-time stamps: milliseconds since 1.1.1970 00:00:00 UTC. Tests install
// a fixed instant so that the stamps they check do not depend on the moment they run.
using TCas_ZdrojCasu = std::int64_t (*)();

// Same rules as Cas_Zdroj: set by tests before use, read by any thread.
extern std::atomic<TCas_ZdrojCasu> Cas_ZdrojCasu;

// The platform's own system time (system clock, whole milliseconds).
std::int64_t Cas_SystemCas();

// The current system time through the installed source.
inline std::int64_t Cas_GetSystemTime()
{
    return Cas_ZdrojCasu.load(std::memory_order_relaxed)();
}

// Puts the platform's own system time back in place.
void Cas_ObnovitSystemovyCas();

// A calendar date and time of day: Mesic 1 to 12, Den 1 to 31, Hodina 0 to 23.
struct TCas_DatumCas
{
    std::int32_t Rok = 0;
    std::int32_t Mesic = 0;
    std::int32_t Den = 0;
    std::int32_t Hodina = 0;
    std::int32_t Minuta = 0;
    std::int32_t Sekunda = 0;
    std::int32_t Milisekunda = 0;
};

// An instant of the system time as UTC date and time.
TCas_DatumCas Cas_NaUTC(std::int64_t ms);

// An instant of the system time as date and time in the local time zone (TZ or the system's).
TCas_DatumCas Cas_NaMistni(std::int64_t ms);

// An instant of the system time in ISO 8601, the one writer of dates and times for the test
// records, the reports, the history and the command line:
//   Utc             "2026-12-17T05:19:36Z"
//   UtcMilisekundy  "2026-12-17T05:19:36.250Z"
//   UtcBezZony      "2026-12-17T05:19:36" (formats that want a date-time without zone)
//   UtcKompaktni    "20261217T051936Z" (as a file name can carry it on every system)
//   Mistni          "2026-12-17T06:19:36+01:00" (local time with its offset from UTC)
enum class TCas_Iso
{
    Utc,
    UtcMilisekundy,
    UtcBezZony,
    UtcKompaktni,
    Mistni,
};
std::string Cas_Iso(std::int64_t ms, TCas_Iso forma);

// Sleeping, through an injectable function so that tests can let a sleep advance their virtual
// clock instead of waiting.
using TCas_Spanek = void (*)(std::uint32_t ms);
extern std::atomic<TCas_Spanek> Cas_ZdrojSpanku;
void Cas_SystemSpanek(std::uint32_t ms);
inline void Cas_Uspat(std::uint32_t ms)
{
    Cas_ZdrojSpanku.load(std::memory_order_relaxed)(ms);
}
void Cas_ObnovitSystemovySpanek();

// The 1 ms system timer resolution, held from start-up to shutdown where the platform has such
// a setting (Windows); elsewhere sleeps are already that fine and these do nothing. The raise
// answers whether the system granted it; the tool runs either way, with coarser sleeps.
bool Cas_ZvysitRozliseni();
void Cas_VratitRozliseni();
