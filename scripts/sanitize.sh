#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# leak detection in a build folder of its own and runs every test there
# (docs/sanitizers.md). Far slower than the normal build and run, so CI does
# not run it.
#
#   ZB_SANITIZE_BUILD_DIR build folder (build-asan); ZB_JOBS as for build.sh
#   ZB_TEST_JOBS          tests run at once (4)
#   further arguments go to ctest (-R pattern, ...)
#
# Exit status: ctest's (0 when every test passed), 2 when the folder was
# configured without the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
export ZB_BUILD_DIR=${ZB_SANITIZE_BUILD_DIR:-build-asan}
if [ -f "$ZB_BUILD_DIR/CMakeCache.txt" ] && ! grep -q '^ZB_SANITIZE:BOOL=ON$' "$ZB_BUILD_DIR/CMakeCache.txt"; then
  echo "sanitize.sh: $ZB_BUILD_DIR was configured without -DZB_SANITIZE=ON; pick another ZB_SANITIZE_BUILD_DIR" >&2
  exit 2
fi
# The benchmarks are left out: their figures mean nothing under the sanitizers.
bash scripts/build.sh -DZB_SANITIZE=ON -DZB_BUILD_BENCH=OFF
# The tests' own limits are five times the normal ones in this build; the
# default here is for the few tests that set none.
ctest --test-dir "$ZB_BUILD_DIR" -j "${ZB_TEST_JOBS:-4}" --timeout 600 --output-on-failure "$@"
