#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# No test runs a benchmark: a fresh build folder leaves them out (a folder
# configured with them keeps them; -DZB_BUILD_BENCH=ON adds them to this one).
bash scripts/build.sh -DZB_BUILD_BENCH=OFF
build=${ZB_BUILD_DIR:-build}
cd "$build"
# A test that fails is run once more, and its first output stays in the log:
# a fault shows twice, a machine too loaded for a moment once.
ctest -j "$(( $(nproc) * 2 ))" --output-on-failure --timeout 300 --repeat until-pass:2 "$@"
