#!/usr/bin/env bash
# Set up, build and run the whole test suite: the formatting check; the normal build (warnings
# are errors) with its tests and clang-tidy over every source; the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer) and under ThreadSanitizer;
# the Windows build (MinGW-w64) with its tests under Wine; the Debian package, built, checked and
# started; a short fuzzing pass. Any report fails the run.
#   QUICK=1 scripts/test.sh   # the normal build and its tests only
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
    if [[ $preset == ci && ${QUICK:-0} != 1 ]]; then
        echo "=== clang-tidy"
        scripts/lint.sh --tidy build/ci
    fi
done
if [[ ${QUICK:-0} != 1 ]]; then
    echo "=== windows (MinGW-w64, tests under Wine)"
    cmake --preset mingw
    cmake --build --preset mingw
    ctest --preset mingw
    echo "=== debian package"
    scripts/package-test.sh
    echo "=== fuzz"
    # A minute per target; the seed corpora stay as they are (only a long run adds to them).
    scripts/fuzz.sh
fi
echo "=== all passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
