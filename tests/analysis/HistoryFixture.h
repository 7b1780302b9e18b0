// A small history with figures worked out by hand, stored through the history's own store:
//
//   2026-12-15  A attempt 1 FAIL  ain = 5.3 (FAIL)    station st-1
//               B attempt 1 PASS  ain = 4.9           st-1
//               C attempt 1 ERROR (no value, "spojení ztraceno")  st-1
//               A attempt 2 PASS  ain = 5.0           st-1
//   2026-12-16  C attempt 2 PASS  ain = 5.1           st-1
//               D attempt 1 FAIL  ain = 4.5 (FAIL)    st-1
//               A attempt 3 PASS  ain = 5.0           st-2
//
// B's run had the nominal value 5.05 V (with the same limits), the others 5.0 V.
// Each run also measures "noise" (at most 0.01 V) with the values in kNoise.
// FPY 15th: attempt-1 runs A, B, C, one passed: 1/3; LPY: A, B passed last, C not: 2/3.
// FPY 16th: attempt-1 run D failed: 0/1; LPY: C, A passed, D not: 2/3.
// ain over its 6 values 5.3, 4.9, 5.0, 5.1, 4.5, 5.0: mean 29.8 / 6 = 4.9666667, squared
// deviations 0.3533333, sigma = sqrt(0.3533333 / 5) = 0.2658320, limits 4.8 .. 5.2:
// Cpk from the nearer, low limit: (4.9666667 - 4.8) / (3 * 0.2658320) = 0.2089874.
// Noise over its 6 values 0.002, 0.003, 0.002, 0.004, 0.003, 0.002: mean 0.0026667, sigma
// sqrt(3.3333e-6 / 5) = 0.00081650, at most 0.01: Cpk = (0.01 - 0.0026667) / 0.0024495 = 2.9938.
#pragma once

#include "history/History.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

namespace analysistest
{

using autotest::Verdict;

struct Planned
{
    const char* serial;
    int attempt;
    Verdict verdict;
    int day; // of December 2026
    int minute;
    std::optional<double> ain;
    const char* station;
    const char* operatorName;
};

inline constexpr std::array<Planned, 7> kRuns{{
    {"A", 1, Verdict::Fail, 15, 0, 5.3, "st-1", "Jana"},
    {"B", 1, Verdict::Pass, 15, 10, 4.9, "st-1", "Jana"},
    {"C", 1, Verdict::Error, 15, 20, std::nullopt, "st-1", "Petr"},
    {"A", 2, Verdict::Pass, 15, 30, 5.0, "st-1", "Petr"},
    {"C", 2, Verdict::Pass, 16, 0, 5.1, "st-1", "Jana"},
    {"D", 1, Verdict::Fail, 16, 10, 4.5, "st-1", "Jana"},
    {"A", 3, Verdict::Pass, 16, 20, 5.0, "st-2", "Petr"},
}};
inline constexpr std::array<double, 7> kNoise{0.002, 0.003, 0.0, 0.002, 0.004, 0.003, 0.002};

inline autotest::RunResult runOf(const Planned& p, double noise, int index)
{
    using namespace std::chrono;
    autotest::RunResult r;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", index);
    r.runId = uuid;
    r.toolVersion = "1.1.0";
    r.station = p.station;
    r.operatorName = p.operatorName;
    r.attempt = p.attempt;
    r.planName = "standardni";
    r.planHash = "ab";
    r.planText = "{}";
    r.safeState = true;
    const sys_days day = year{2026} / December / p.day;
    r.start = system_clock::time_point(day) + hours{8} + minutes{p.minute};
    char utc[32];
    std::snprintf(utc, sizeof utc, "2026-12-%02dT08:%02d:00Z", p.day, p.minute);
    r.startUtc = utc;
    r.startLocal = utc;
    r.duration = milliseconds(4000 + 1000 * index);
    r.module.type = "VORN-7241";
    r.module.serial = p.serial;
    r.module.usbSerial = std::string(p.serial) + "A";
    r.overall = p.verdict;
    autotest::StepResult s;
    s.id = "ain";
    s.kind = "analog_input";
    s.title = "AIN";
    s.verdict = p.verdict;
    if (p.verdict == Verdict::Error)
        s.message = "spojení ztraceno";
    if (p.ain)
    {
        autotest::Measurement m;
        m.id = "ain.mean";
        m.name = "AIN0";
        m.value = p.ain;
        // One run judged against another nominal value (an older plan): the same figures.
        m.expected = index == 1 ? 5.05 : 5.0;
        m.low = 4.8;
        m.high = 5.2;
        m.unit = "V";
        m.verdict = *p.ain >= 4.8 && *p.ain <= 5.2 ? Verdict::Pass : Verdict::Fail;
        s.measurements.push_back(m);
        autotest::Measurement n;
        n.id = "ain.sigma";
        n.name = "šum AIN0";
        n.limit = autotest::LimitKind::AtMost;
        n.value = noise;
        n.high = 0.01;
        n.unit = "V";
        n.verdict = Verdict::Pass;
        s.measurements.push_back(n);
    }
    r.steps.push_back(s);
    return r;
}

class HistoryFixture : public ::testing::Test
{
protected:
    testfs::TempFolder folder;
    std::filesystem::path db = folder.path() / "history.db";

    void SetUp() override
    {
        auto opened = history::Database::open(db);
        ASSERT_TRUE(opened.ok()) << opened.error;
        for (std::size_t i = 0; i < kRuns.size(); ++i)
        {
            const auto stored =
                opened.value->store(runOf(kRuns[i], kNoise[i], static_cast<int>(i)));
            ASSERT_TRUE(stored.ok()) << stored.error;
        }
    }
};

} // namespace analysistest
