#!/usr/bin/env bash
# Builds the seeded fault soak and runs it long: soak.sh [cycles] [seed] [preset]
# A failing cycle is replayed with the seed it printed.
set -euo pipefail
cd "$(dirname "$0")/.."
cycles="${1:-300}"
seed="${2:-$RANDOM}"
preset="${3:-default}"
dir="${SOAK_BUILD_DIR:-build/soak-$preset}"
cmake --preset "$preset" -B "$dir"
cmake --build "$dir" --target soak_test
SOAK_CYCLES="$cycles" SOAK_SEED="$seed" "$dir/tests/app/soak_test"
