// Store and forward: a run is committed to the local file first, then pushed to the line's server.
// The run's identity makes a push idempotent, so a push repeated after a crash, a kill or an
// outage inserts nothing twice; a run counts as sent only once the server confirmed its commit.
#pragma once

#include "history/History.h"
#include "history/Server.h"

#include <cstdint>
#include <functional>
#include <string>

namespace history
{

// Milliseconds since the epoch, for the time a run is marked sent.
using WallClock = std::function<std::int64_t()>;

struct SyncOutcome
{
    std::int64_t sent = 0;         // inserted on the server by this call
    std::int64_t alreadyThere = 0; // found there (pushed before by this or another file)
    std::int64_t waiting = 0;      // still to be sent when the call ended
    std::int64_t refused = 0;      // refused by the server for their own data; they wait too
    std::string error;             // why not everything went; empty when everything did
    bool ok() const { return error.empty(); }
};

// Pushes every run of the local file that the server has not received from it, the oldest
// first, and marks each sent after its commit. Stops at the first failure of the server or the
// file (the server gone, the file not writable), leaving the rest waiting for the next call. A
// run the server refuses for its own data stays waiting, and the runs after it still go: one bad
// record does not hold back a station's whole queue.
SyncOutcome pushPending(Database& local, Server& server, const WallClock& now = {});

} // namespace history
