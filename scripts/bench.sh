#!/usr/bin/env bash
# Set up, build and run the speed measurements with one command: the Google Benchmarks of the
# protocol code (exchanges, search, reply decoding), the worker's real-time measurement
# against the simulated module (periods, reaction, hand-over, CPU, start-up) and the automatic
# test's default plan at 1 ms and 16 ms reply latency beside its lower bound. Prints the tables
# that docs/figures.md quotes and keeps them, with the full benchmark output, in the build
# directory.
#
#   BUILD_DIR      build directory (default build/bench, apart from the other presets' trees)
#   BENCH_SECONDS  seconds per measured period row of the worker (default 30; the whole run
#                  then takes about 6 minutes on 2 cores)
#   AUTOTEST_RUNS  runs of the default plan per latency (default 3, about 7 s each at 16 ms)
#
# The figures are only as quiet as the machine: the load average is printed before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=${BUILD_DIR:-build/bench}
seconds=${BENCH_SECONDS:-30}

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target vorn_bench vorn_worker_bench vorn_autotest_bench

results="$build/bench-results.md"
console="$build/bench-google-benchmark.txt"
{
    echo "# Speed measurements"
    echo
    echo "- $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
        "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
    echo "- load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
    echo
    echo "## Protocol code (Google Benchmark, median of 9 repetitions)"
    # Repetitions interleaved at random, so that a burst of other work on the machine lands on
    # a few repetitions of many benchmarks rather than on all of one. Full output to a file; the
    # tables at its end to the terminal.
    "$build/bench/vorn_bench" --benchmark_repetitions=9 \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.05 --benchmark_color=false 2>&1 |
        tee "$console" | sed -n '/^### Exchanges/,$p'
    # Raised priority where allowed (root), so that other programs on a shared machine disturb
    # the real-time figures less; the CPU table shows how busy the machine was meanwhile.
    nice -n -10 "$build/bench/vorn_worker_bench" --seconds "$seconds" --startup-runs 5 \
        2>"$build/bench-worker-stderr.txt"
    # Exits non-zero when the 1.25x goal is missed; the table says so, the run goes on.
    nice -n -10 "$build/bench/vorn_autotest_bench" --runs "${AUTOTEST_RUNS:-3}" || true
    echo
    echo "- load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
} | tee "$results"
echo
echo "Tables: $results; full benchmark output: $console"
