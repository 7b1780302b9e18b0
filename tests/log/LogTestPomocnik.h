// Shared fixture of the log tests: replaces the clocks with test sources, and puts Log_Data,
// the clocks and the time zone back after every test.
#pragma once

#include "log/M_Log.h"
#include "platform/Cas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace logtest
{

// Values and call counts of the test clocks; atomic because the thread test reads them too.
inline std::atomic<std::uint32_t> Tik{0};
inline std::atomic<std::int64_t> Cas{0};
inline std::atomic<int> VolaniTiku{0};
inline std::atomic<int> VolaniCasu{0};

inline std::uint32_t TestTik()
{
    VolaniTiku.fetch_add(1);
    return Tik.load();
}

inline std::int64_t TestCas()
{
    VolaniCasu.fetch_add(1);
    return Cas.load();
}

// Sets or removes TZ in the process environment.
inline void NastavitTZ(const char* tz)
{
#if defined(_WIN32)
    _putenv_s("TZ", tz);
#else
    setenv("TZ", tz, 1);
#endif
}

inline void ZrusitTZ()
{
#if defined(_WIN32)
    _putenv_s("TZ", ""); // an empty value removes the variable there
#else
    unsetenv("TZ");
#endif
}

inline void ZnovuNacistZonu()
{
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

// The zone as this platform's TZ can say it, or nothing. Windows' C library reads TZ as a name,
// an offset and an optional summer-time name: a zone written with its own transition rules
// cannot be said there (summer time follows the system's settings), and a quoted name such as
// <+0545> becomes a plain one.
inline std::optional<std::string> ZonaProPlatformu(std::string_view tz)
{
#if defined(_WIN32)
    if (tz.find(',') != std::string_view::npos)
        return std::nullopt;
    if (!tz.empty() && tz.front() == '<')
    {
        const auto konec = tz.find('>');
        if (konec == std::string_view::npos)
            return std::nullopt;
        return "ZZZ" + std::string(tz.substr(konec + 1));
    }
#endif
    return std::string(tz);
}

// Remembers TZ and puts it back; the zone is re-read at once.
class TZamekZony
{
public:
    TZamekZony()
    {
        if (const char* tz = std::getenv("TZ"))
        {
            puvodni_ = tz;
        }
    }

    ~TZamekZony() { Obnovit(); }

    TZamekZony(const TZamekZony&) = delete;
    TZamekZony& operator=(const TZamekZony&) = delete;

    // False (and TZ untouched) where the platform cannot express the zone; the test skips then.
    [[nodiscard]] static bool Nastavit(const char* tz)
    {
        const auto zona = ZonaProPlatformu(tz);
        if (!zona)
            return false;
        NastavitTZ(zona->c_str());
        ZnovuNacistZonu();
        return true;
    }

    void Obnovit()
    {
        if (puvodni_)
        {
            NastavitTZ(puvodni_->c_str());
        }
        else
        {
            ZrusitTZ();
        }
        ZnovuNacistZonu();
    }

private:
    std::optional<std::string> puvodni_;
};

// Where the platform's TZ cannot express the zone (see ZonaProPlatformu), the test is skipped.
#define NASTAVIT_ZONU_NEBO_PRESKOCIT(tz)                                                           \
    if (!::logtest::TZamekZony::Nastavit(tz))                                                      \
    GTEST_SKIP() << "TZ on this platform cannot express the zone " << (tz)

// Central European time with its summer time, written out so that no tz database is needed.
inline constexpr const char* ZonaSEC = "CET-1CEST,M3.5.0,M10.5.0/3";

class LogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        puvodni_ = Log_Data;
        Tik.store(0);
        Cas.store(0);
        VolaniTiku.store(0);
        VolaniCasu.store(0);
        Cas_Zdroj.store(&TestTik);
        Cas_ZdrojCasu.store(&TestCas);
    }

    void TearDown() override
    {
        Log_Data = puvodni_;
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovyCas();
        zona_.Obnovit();
    }

    static void Nastavit(std::uint32_t povoleno, std::int32_t typSouboru, std::int32_t typCas,
                         std::ostream* fs)
    {
        Log_Data.CFG.Povoleno = povoleno;
        Log_Data.CFG.TypSouboru = typSouboru;
        Log_Data.CFG.TypCasZnacky = typCas;
        Log_Data.ID.FS = fs;
    }

    static int VolaniHodin() { return VolaniTiku.load() + VolaniCasu.load(); }

private:
    TLog_Data puvodni_;
    TZamekZony zona_;
};

} // namespace logtest
