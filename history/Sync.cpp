// Pushing a local file's waiting runs to the server.
#include "history/Sync.h"

#include <chrono>

namespace history
{

namespace
{

// Runs read from the file at a time: a long outage's backlog does not have to fit in memory.
constexpr int kBatchRuns = 50;

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

SyncOutcome pushPending(Database& local, Server& server, const WallClock& now)
{
    SyncOutcome out;
    const std::string& target = server.identity();
    const auto countWaiting = [&]
    {
        const Result<std::int64_t> waiting = local.countUnsent(target);
        out.waiting = waiting.ok() ? *waiting.value : 0;
        if (!waiting.ok() && out.error.empty())
        {
            out.error = waiting.error;
        }
    };
    std::string firstRefusal;
    for (;;)
    {
        // The refused runs stay unsent ahead of the rest: the next batch starts after them.
        Result<std::vector<StoredRun>> batch =
            local.unsentRuns(target, kBatchRuns, static_cast<int>(out.refused));
        if (!batch.ok())
        {
            out.error = batch.error;
            break;
        }
        if (batch.value->empty())
        {
            break;
        }
        for (const StoredRun& stored : *batch.value)
        {
            const Result<Pushed> pushed = server.push(stored.run);
            if (pushed.ok() && *pushed.value == Pushed::Refused)
            {
                if (out.refused++ == 0)
                {
                    firstRefusal = pushed.error;
                }
                continue;
            }
            if (!pushed.ok())
            {
                out.error = pushed.error;
                countWaiting();
                return out;
            }
            ++(*pushed.value == Pushed::Inserted ? out.sent : out.alreadyThere);
            // A mark that fails leaves the run waiting; its next push finds it there already.
            const Status marked =
                local.markSent(stored.run.runId, target, now ? now() : systemNow());
            if (!marked.ok())
            {
                out.error = marked.error;
                countWaiting();
                return out;
            }
        }
    }
    countWaiting();
    if (out.refused > 0 && out.error.empty())
    {
        out.error =
            std::to_string(out.refused) + (out.refused == 1 ? " run was" : " runs were") +
            " refused by the server and wait in the local history; the first: " + firstRefusal;
    }
    return out;
}

} // namespace history
