#!/usr/bin/env bash
# Starts the tool on the simulated modules under a virtual X server, connects, starts the live
# readings and saves a PNG of each tab into docs/; then the simulator program's two windows side
# by side.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default --target vorn7240-snimky vorn7240-snimek-sim
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x1100x24" build/default/tools/vorn7240-snimky docs
xvfb-run -a -s "-screen 0 1400x1100x24" build/default/tools/vorn7240-snimek-sim docs
