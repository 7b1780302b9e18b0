#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one from its seed corpus, either for a number of executions or for a number of seconds.
#   scripts/fuzz.sh                    # about a minute per target, as many at once as cores (CI)
#   scripts/fuzz.sh --runs 20000000    # a long run: that many executions per target
#   scripts/fuzz.sh --seconds 3600     # a long run: that long per target
#   scripts/fuzz.sh ... OdpovedFuzz    # only the targets named
# A finding (crash, leak, time-out, out-of-memory) is kept in fuzz/findings/<target>/, which
# survives the run and is ignored by git; the command that replays it is printed and the script
# ends with a non-zero status. A long run adds the inputs that reach new code to the seed corpus
# fuzz/corpus/<target>/ (the fewest inputs that cover what the run reached), for review.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=60)
long=0
targets=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --runs)
        limit=(-runs="$2")
        long=1
        shift 2
        ;;
    --seconds)
        limit=(-max_total_time="$2")
        long=1
        shift 2
        ;;
    -*)
        echo "unknown option $1" >&2
        exit 2
        ;;
    *)
        targets+=("$1")
        shift
        ;;
    esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(OdpovedFuzz DotazFuzz PrevodFuzz PlanFuzz)

# AddressSanitizer keeps freed memory in a quarantine, to catch late uses of it. At its default
# of 256 MB the quarantine and the allocator's cached chunks grow a run's memory for tens of
# millions of executions, towards libFuzzer's 2 GB limit; 64 MB still holds what thousands of
# inputs freed. Options given in ASAN_OPTIONS come after, so they win.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

cmake --preset fuzz >/dev/null
# Only the targets to run and what they link: the rest of the tree is built by the other presets.
cmake --build --preset fuzz --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target's run from its seeds; its status lands in $work/<target>.status. The seeds stay as
# they are during the run; what it finds goes to the work folder.
run_target() {
    local target=$1 binary=build/fuzz/fuzz/$1 status=0
    mkdir -p "$work/$target" "fuzz/findings/$target"
    cp "fuzz/corpus/$target"/* "$work/$target"/
    "$binary" "${limit[@]}" -rss_limit_mb=2048 -artifact_prefix="fuzz/findings/$target/" \
        -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

# As many targets at once as there are cores: each runs single-threaded, so the pass takes the
# time of the slowest group rather than the sum.
cores=$(nproc)
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= cores)); do
        wait -n || true
    done
    run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    binary=build/fuzz/fuzz/$target
    seeds=fuzz/corpus/$target
    findings=fuzz/findings/$target
    echo "== $target"
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' \
        "$work/$target.log" || true
    status=$(cat "$work/$target.status" 2>/dev/null || echo 1)
    if [[ $status -ne 0 ]]; then
        cp "$work/$target.log" "$findings/last-run.log"
        grep -E '^==[0-9]+==|^SUMMARY|^artifact_prefix|Test unit written' "$work/$target.log" || true
        echo "$target: finding (status $status); the whole output is in $findings/last-run.log"
        for input in $(grep -oE "Test unit written to [^ ]+" "$work/$target.log" | cut -d' ' -f5); do
            echo "replay with: $binary $input"
        done
        failed=1
        continue
    fi
    if [[ $long -eq 1 ]]; then
        before=$(find "$seeds" -type f | wc -l)
        "$binary" -set_cover_merge=1 "$seeds" "$work/$target" >"$work/$target.merge.log" 2>&1
        after=$(find "$seeds" -type f | wc -l)
        echo "$target: $((after - before)) new seed inputs in $seeds (review and commit them)"
    fi
done
exit "$failed"
