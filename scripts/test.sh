#!/usr/bin/env bash
# Set up, build and run the whole test suite: the normal build (warnings are errors), then the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer) and under
# ThreadSanitizer, then a short fuzzing pass; first of all, the formatting check. Any report
# fails the run.
#   QUICK=1 scripts/test.sh   # the normal build only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "=== lint"
scripts/lint.sh
presets=(ci)
[[ ${QUICK:-0} == 1 ]] || presets+=(asan tsan)
for preset in "${presets[@]}"; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    # The deterministic tests side by side; the ones that run real threads against each other
    # on their own; and anything that carries neither label, so that every test runs.
    ctest --preset "$preset" -j2 -L '^unit$'
    ctest --preset "$preset" -L '^realtime$'
    ctest --preset "$preset" -j2 -LE '^(unit|realtime)$' --no-tests=ignore
done
if [[ ${QUICK:-0} != 1 ]]; then
    echo "=== fuzz"
    # A minute per target; the seed corpora stay as they are (only a long run adds to them).
    scripts/fuzz.sh
fi
