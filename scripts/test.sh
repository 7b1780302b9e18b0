#!/usr/bin/env bash
# Set up, build and run the whole test suite: the formatting check; the normal build (warnings
# are errors) with its tests and clang-tidy over every source; the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer) and under ThreadSanitizer;
# the Windows build (MinGW-w64) with its tests under Wine; the Debian package, built from the
# normal build, checked and started; a short fuzzing pass. Any report fails the run. Each stage's
# time is printed, and the total; past 60 minutes a warning says so (CI stops a run at 90).
#   scripts/test.sh           # everything, as CI runs it
#   scripts/test.sh --fast    # while developing: the normal build brought up to date, the unit
#                             # tests of the folders changed against main (committed or not),
#                             # clang-format and clang-tidy of the changed files; minutes
#   QUICK=1 scripts/test.sh   # the normal build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

fast=0
case ${1:-} in
"") ;;
--fast) fast=1 ;;
*)
    echo "usage: scripts/test.sh [--fast]" >&2
    exit 2
    ;;
esac

# Stage times, printed as each stage ends and together at the end (also when a stage fails).
names=()
times=()
stage=
stage_start=0
minsec() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
    [[ -n $stage ]] || return 0
    names+=("$stage")
    times+=($((SECONDS - stage_start)))
    echo "--- $stage: $(minsec $((SECONDS - stage_start)))"
    stage=
}
begin() {
    end_stage
    stage=$1
    stage_start=$SECONDS
    echo "=== $1"
}
summary() {
    local status=$? failed=$stage
    [[ -n $stage ]] && end_stage
    echo "=== stage times"
    for i in "${!names[@]}"; do
        printf '  %-28s %s\n' "${names[$i]}" "$(minsec "${times[$i]}")"
    done
    printf '  %-28s %s\n' total "$(minsec $SECONDS)"
    if ((SECONDS > 3600)); then
        echo "warning: the run took more than 60 min; CI stops a run at 90 min" >&2
    fi
    [[ $status -eq 0 ]] || echo "=== failed in stage: ${failed:-(none)}" >&2
}
trap summary EXIT

# The deterministic tests side by side; the ones that run real threads against each other on
# their own; and anything that carries neither label, so that every test runs.
run_tests() {
    local preset=$1
    ctest --preset "$preset" -j2 -L '^unit$'
    ctest --preset "$preset" -L '^realtime$'
    ctest --preset "$preset" -j2 -LE '^(unit|realtime)$' --no-tests=ignore
}

# The files changed against the branch's fork point from main (or against HEAD on main itself),
# committed or not, and the new ones git does not ignore.
changed_files() {
    local base=HEAD main
    for main in main origin/main; do
        if git rev-parse -q --verify "$main^{commit}" >/dev/null; then
            base=$(git merge-base "$main" HEAD)
            break
        fi
    done
    {
        git diff --name-only "$base"
        git ls-files --others --exclude-standard
    } | sort -u
}

# The test folders (under tests/) that hold the unit tests of the changed files; "all" when a
# change reaches further than one folder (the build, the shared test support).
test_folders() {
    local f top sub
    for f in "$@"; do
        top=${f%%/*}
        case $f in
        tests/*/*)
            sub=${f#tests/}
            sub=${sub%%/*}
            if [[ -f tests/$sub/CMakeLists.txt ]]; then echo "$sub"; else echo all; fi
            ;;
        scripts/* | .ci/* | packaging/* | fuzz/* | bench/*) ;; # no unit tests there
        # The built-in plan's text in the documentation is checked by the plan's tests.
        docs/* | *.md) echo autotest ;;
        platform/*) echo log ;; # the tick source's tests sit with the log's
        tools/*) echo link ;;   # the probe finds the simulator's library in the link tests
        */*)
            if [[ -f tests/$top/CMakeLists.txt ]]; then echo "$top"; else echo all; fi
            ;;
        *) echo all ;;
        esac
    done | sort -u
}

if [[ $fast -eq 1 ]]; then
    begin "build (incremental)"
    [[ -f build/ci/CMakeCache.txt ]] || cmake --preset ci
    cmake --build --preset ci
    mapfile -t changed < <(changed_files)
    mapfile -t folders < <(test_folders "${changed[@]}")
    begin "unit tests"
    if [[ ${#changed[@]} -eq 0 || " ${folders[*]} " == *" all "* ]]; then
        echo "all unit tests (${#changed[@]} files changed)"
        ctest --preset ci -j2 -L '^unit$'
    elif [[ ${#folders[@]} -eq 0 ]]; then
        echo "no unit tests cover the ${#changed[@]} changed files"
    else
        for folder in "${folders[@]}"; do
            echo "tests/$folder"
            ctest --test-dir "build/ci/tests/$folder" -j2 -L '^unit$' --output-on-failure \
                --timeout 120
        done
    fi
    begin "lint (changed files)"
    mapfile -t sources < <(for f in "${changed[@]}"; do
        [[ -f $f && $f =~ \.(cpp|h)$ ]] && echo "$f"
    done)
    scripts/lint.sh --tidy build/ci --files "${sources[@]}"
    end_stage
    echo "=== fast lane passed (the full command: scripts/test.sh)"
    exit 0
fi

begin setup
scripts/setup.sh
begin lint
scripts/lint.sh
presets=(ci)
[[ ${QUICK:-0} == 1 ]] || presets+=(asan tsan)
for preset in "${presets[@]}"; do
    begin "$preset build"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    begin "$preset tests"
    run_tests "$preset"
    if [[ $preset == ci && ${QUICK:-0} != 1 ]]; then
        begin clang-tidy
        scripts/lint.sh --tidy build/ci
        # The package from the same build: no second, separate build of the programs.
        begin "debian package"
        scripts/package-test.sh build/ci
    fi
done
if [[ ${QUICK:-0} != 1 ]]; then
    begin "windows (MinGW-w64, tests under Wine)"
    cmake --preset mingw
    cmake --build --preset mingw
    ctest --preset mingw
    begin fuzz
    # A minute per target; the seed corpora stay as they are (only a long run adds to them).
    scripts/fuzz.sh
fi
end_stage
echo "=== all passed in $(minsec $SECONDS)"
