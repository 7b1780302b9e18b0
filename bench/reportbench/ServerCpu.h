// The CPU time a PostgreSQL server spends on a benchmark's queries, which a client's own clock
// does not see: the server works in processes of its own, the postmaster's children (one backend
// per connection, parallel workers that come and go). Read from Linux's /proc in clock ticks.
#pragma once

namespace reportbench
{

// The parent of a process; 0 when it cannot be read.
int parentOf(int pid);

// The CPU seconds (user and system) used so far by a postmaster, its live children and its ended
// children; the difference of two readings is what the server spent in between.
double serverCpuSeconds(int postmasterPid);

} // namespace reportbench
