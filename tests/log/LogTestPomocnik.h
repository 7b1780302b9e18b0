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

    static void Nastavit(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

    void Obnovit()
    {
        if (puvodni_)
        {
            setenv("TZ", puvodni_->c_str(), 1);
        }
        else
        {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> puvodni_;
};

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
