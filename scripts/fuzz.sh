#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one from its seed corpus, either for a number of executions or for a number of seconds.
#   scripts/fuzz.sh                 # about a minute per target (what CI runs)
#   scripts/fuzz.sh --runs 20000000 # a long run: that many executions per target
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=60)
if [[ ${1:-} == --runs ]]; then
    limit=(-runs="$2")
elif [[ ${1:-} == --seconds ]]; then
    limit=(-max_total_time="$2")
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in OdpovedFuzz DotazFuzz PrevodFuzz; do
    mkdir -p "$work/$target"
    cp fuzz/corpus/"$target"/* "$work/$target"/
    echo "== $target"
    # Findings are written to the work folder; a finding ends the run with a non-zero status.
    build/fuzz/fuzz/"$target" "${limit[@]}" -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/$target" 2>&1 | grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)'
    [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "$target: finding, see above"; exit 1; }
done
