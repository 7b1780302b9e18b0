// A run's write cut short at every single file write it makes: by the program being killed there
// (a child process that is), or by a full disk. Afterwards the file is consistent and holds the
// runs from before, with the cut run either whole or not at all.
#include "FaultVfs.h"
#include "HistoryTestBed.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using historytest::at;
using historytest::HistoryFolder;
using namespace std::chrono_literals;

// A run big enough that its transaction spans several pages of the file.
autotest::RunResult bigRun()
{
    autotest::RunResult run = at(fixtures::failRun(), 60min);
    for (auto& step : run.steps)
    {
        const auto first = step.measurements.front();
        for (int i = 0; i < 40; ++i)
        {
            auto m = first;
            m.name += " / opakování " + std::to_string(i) + std::string(60, '.');
            step.measurements.push_back(m);
        }
    }
    return run;
}

class CutWrite : public HistoryFolder
{
protected:
    void SetUp() override
    {
        history::Database db = opened();
        ASSERT_TRUE(db.store(fixtures::healthyRun()).ok());
        ASSERT_TRUE(db.store(at(fixtures::errorRun(), 1min)).ok());
        // Closing the last connection folds the journal into the file: a clean copy to start
        // each cut from.
    }

    std::filesystem::path work() const { return folder.path() / "work.db"; }

    void freshWorkCopy() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
        {
            std::filesystem::remove(work().string() + suffix);
        }
        std::filesystem::copy_file(file(), work());
    }

    // The file after a cut: consistent, the two runs from before, the cut run whole or absent.
    // True when the cut run is there.
    bool checkAfterCut(const autotest::RunResult& cut) const
    {
        auto db = history::Database::open(work());
        EXPECT_TRUE(db.ok()) << db.error;
        if (!db.ok())
        {
            return false;
        }
        const history::Status integrity = db.value->checkIntegrity();
        EXPECT_TRUE(integrity.ok()) << integrity.error;
        const auto runs = db.value->runsBySerial("312345", 0);
        EXPECT_TRUE(runs.ok()) << runs.error;
        if (!runs.ok())
        {
            return false;
        }
        const auto& list = *runs.value;
        EXPECT_TRUE(list.size() == 2 || list.size() == 3) << list.size();
        if (list.size() == 3)
        {
            historytest::expectSameRun(cut, list.front().run);
        }
        historytest::expectSameRun(at(fixtures::errorRun(), 1min), list[list.size() - 2].run);
        historytest::expectSameRun(fixtures::healthyRun(), list.back().run);
        return list.size() == 3;
    }
};

// Kill points: the child is killed at its n-th write, n = 1, 2, ... until it gets through
// the whole store and the closing checkpoint without reaching n.
TEST_F(CutWrite, ProgramKilledAtEveryWrite)
{
    const autotest::RunResult cut = bigRun();
    int killed = 0;
    int presentAfterKill = 0;
    for (int n = 1; n < 1000; ++n)
    {
        freshWorkCopy();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            faultvfs::install();
            int code = 2;
            {
                auto db = history::Database::open(work());
                if (db.ok())
                {
                    faultvfs::arm(n, faultvfs::Fault::Kill);
                    code = db.value->store(cut).ok() ? 0 : 1;
                } // closing writes too: the checkpoint
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        SCOPED_TRACE("killed at write " + std::to_string(n));
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!wasKilled)
        {
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the store failed without a fault";
            EXPECT_TRUE(checkAfterCut(cut));
            break;
        }
        ++killed;
        if (checkAfterCut(cut))
        {
            ++presentAfterKill;
        }
        if (HasFailure())
        {
            break;
        }
    }
    RecordProperty("kill_points", killed);
    RecordProperty("run_present_after_kill", presentAfterKill);
    // The cut fell inside the transaction (run absent) and after its commit (run present).
    EXPECT_GE(killed, 5);
    EXPECT_GT(killed - presentAfterKill, 2);
    EXPECT_GT(presentAfterKill, 0);
}

// The disk fills at each write in turn: the store says so, the file stays consistent, and once
// there is room again the next store goes through.
TEST_F(CutWrite, DiskFullAtEveryWrite)
{
    const autotest::RunResult cut = bigRun();
    faultvfs::install();
    int failed = 0;
    for (int n = 1; n < 1000; ++n)
    {
        SCOPED_TRACE("disk full at write " + std::to_string(n));
        freshWorkCopy();
        bool stored = false;
        {
            auto db = history::Database::open(work());
            ASSERT_TRUE(db.ok()) << db.error;
            faultvfs::arm(n, faultvfs::Fault::DiskFull);
            const auto result = db.value->store(cut);
            stored = result.ok();
            if (!stored)
            {
                EXPECT_NE(result.error.find("disk je plný"), std::string::npos) << result.error;
            }
        }
        const bool reached = faultvfs::writesSinceArmed() >= n;
        faultvfs::disarm();
        EXPECT_EQ(checkAfterCut(cut), stored);
        if (!reached || HasFailure())
        {
            break;
        }
        failed += stored ? 0 : 1;
        auto db = history::Database::open(work());
        ASSERT_TRUE(db.ok());
        EXPECT_TRUE(db.value->store(at(fixtures::healthyRun(), 90min)).ok());
    }
    faultvfs::uninstall();
    RecordProperty("failed_stores", failed);
    EXPECT_GE(failed, 3);
}

} // namespace
