#!/usr/bin/env bash
# Set up, build and run the tool on the built-in simulated modules.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default --target vorn7240-test-sim
exec build/default/app/vorn7240-test-sim
