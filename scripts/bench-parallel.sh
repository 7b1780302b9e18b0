#!/usr/bin/env bash
# The parallel test against one module alone, on the simulator, at 1 ms and 16 ms reply latency:
# wall time of `test --all` over the eight-fixture bench set beside `test` of one healthy module
# of that set, and the processor time each module's test process used (its own rusage, gathered
# by the parent), with the command line's pausing reply wait and with polls back to back (as
# the window polls). Every figure is the median of RUNS runs.
#
#   BUILD_DIR  build tree with the vorn7240 program (default build/ci)
#   RUNS       runs per row (default 3)
#   LATENCIES  reply latencies in ms (default "1 16")
#
# The figures are only as quiet as the machine: the load average is printed before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/ci}
program="$build/cli/vorn7240"
[[ -x $program ]] || { echo "no $program: build the vorn7240 target first" >&2; exit 2; }
echo "- $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
PROGRAM="$program" RUNS="${RUNS:-3}" LATENCIES="${LATENCIES:-1 16}" python3 - <<'PY'
import json, os, statistics, subprocess, tempfile, time

program = os.environ["PROGRAM"]
runs = int(os.environ["RUNS"])
latencies = [int(x) for x in os.environ["LATENCIES"].split()]

def timed(options, command, db):
    start = time.monotonic()
    before = os.times()
    p = subprocess.run([program, "--sim", "--sim-set", "bench", "--json"] + options + command +
                       ["--db", db], capture_output=True, text=True)
    wall = time.monotonic() - start
    after = os.times()
    cpu = (after.children_user - before.children_user) + \
          (after.children_system - before.children_system)
    return wall, cpu, json.loads(p.stdout)

rows = []
with tempfile.TemporaryDirectory() as tmp:
    for latency in latencies:
        for wait, extra in (("pausing", []), ("back to back", ["--busy-wait"])):
            one, eight, cpu_one, cpu_eight = [], [], [], []
            for r in range(runs):
                db = os.path.join(tmp, f"h{latency}-{r}-{len(extra)}.db")
                options = ["--sim-latency", str(latency)] + extra
                wall, cpu, _ = timed(options + ["--module", "312401"], ["test"], db)
                one.append(wall); cpu_one.append(cpu)
                wall, _, doc = timed(options, ["test", "--all"], db)
                eight.append(wall)
                mods = doc["summary"]["modules"]
                cpu_eight.append(statistics.mean(m["cpu_seconds"] for m in mods))
            m1, m8 = statistics.median(one), statistics.median(eight)
            rows.append(f"| {latency} ms | {wait} | {m1:.2f} | {m8:.2f} | {m8 / m1:.2f} | "
                        f"{statistics.median(cpu_one):.2f} | {statistics.median(cpu_eight):.2f} |")
print("| latency | reply wait | one module (s) | eight in parallel (s) | ratio "
      "| CPU of the one (s) | CPU per module of the eight (s) |")
print("|---|---|---|---|---|---|---|")
print("\n".join(rows))
PY
echo "- load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
