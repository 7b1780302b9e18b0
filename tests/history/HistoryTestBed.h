// What the history tests share: a folder with a history file, and a check that a run read back
// is the run that was stored.
#pragma once

#include "history/History.h"
#include "support/RunFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace historytest
{

inline void expectSameMeasurement(const autotest::Measurement& a, const autotest::Measurement& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.limit, b.limit);
    EXPECT_EQ(a.raw, b.raw);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.expected, b.expected);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.verdict, b.verdict);
}

// Everything the history keeps (the decoded Device Status is not kept: it follows from the raw
// text; the serial is kept without its padding).
inline void expectSameRun(const autotest::RunResult& stored, const autotest::RunResult& read)
{
    EXPECT_EQ(read.runId, stored.runId);
    EXPECT_EQ(read.fixture, stored.fixture);
    EXPECT_EQ(read.lot, stored.lot);
    EXPECT_EQ(read.attempt, stored.attempt);
    EXPECT_EQ(read.d2xxVersion, stored.d2xxVersion);
    EXPECT_EQ(read.linkFailure, stored.linkFailure);
    EXPECT_EQ(read.safeState, stored.safeState);
    EXPECT_EQ(read.safeStateFailure, stored.safeStateFailure);
    EXPECT_EQ(read.planText, stored.planText);
    EXPECT_EQ(read.toolVersion, stored.toolVersion);
    EXPECT_EQ(read.station, stored.station);
    EXPECT_EQ(read.operatorName, stored.operatorName);
    EXPECT_EQ(read.planName, stored.planName);
    EXPECT_EQ(read.planHash, stored.planHash);
    EXPECT_EQ(read.start, stored.start);
    EXPECT_EQ(read.startUtc, stored.startUtc);
    EXPECT_EQ(read.startLocal, stored.startLocal);
    EXPECT_EQ(read.duration, stored.duration);
    EXPECT_EQ(read.cancelled, stored.cancelled);
    EXPECT_EQ(read.overall, stored.overall);
    const auto& a = stored.module;
    const auto& b = read.module;
    EXPECT_EQ(b.implementation, a.implementation);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.firmware, a.firmware);
    EXPECT_EQ(b.fpga, a.fpga);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.ioBoard1, a.ioBoard1);
    EXPECT_EQ(b.ioBoard2, a.ioBoard2);
    EXPECT_EQ(b.deviceStatus, a.deviceStatus);
    EXPECT_EQ(b.usbSerial, a.usbSerial);
    EXPECT_EQ(b.usbDescription, a.usbDescription);
    ASSERT_EQ(read.steps.size(), stored.steps.size());
    for (std::size_t i = 0; i < stored.steps.size(); ++i)
    {
        const auto& s = stored.steps[i];
        const auto& r = read.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(r.id, s.id);
        EXPECT_EQ(r.kind, s.kind);
        EXPECT_EQ(r.title, s.title);
        EXPECT_EQ(r.verdict, s.verdict);
        EXPECT_EQ(r.message, s.message);
        EXPECT_EQ(r.duration, s.duration);
        ASSERT_EQ(r.measurements.size(), s.measurements.size());
        for (std::size_t k = 0; k < s.measurements.size(); ++k)
        {
            expectSameMeasurement(s.measurements[k], r.measurements[k]);
        }
    }
}

// The run started that much later: another run, so another identity (the same one for the same
// fixture and delay, so that a test can compare what it stored with what it reads).
inline autotest::RunResult at(autotest::RunResult run, std::chrono::minutes later)
{
    run.start += later;
    if (later.count() != 0 && run.runId.size() == 36)
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%010llx",
                      static_cast<unsigned long long>(later.count()) & 0xFFFFFFFFFFULL);
        run.runId.replace(24, 10, digits);
    }
    return run;
}

class HistoryFolder : public testing::Test
{
protected:
    std::filesystem::path file() const { return folder.path() / "history.db"; }

    history::Database opened(const history::OpenOptions& options = {}) const
    {
        auto db = history::Database::open(file(), options);
        EXPECT_TRUE(db.ok()) << db.error;
        return db.ok() ? std::move(*db.value) : history::Database{};
    }

    testfs::TempFolder folder;
};

} // namespace historytest
