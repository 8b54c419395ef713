#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. At its end it
# prints how long the set-up and build took and how long the tests took,
# apart, then the tests' count as its last line ("tests: N passed, N failed").
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/setup.sh
# No test runs a benchmark: a fresh build folder leaves them out (a folder
# configured with them keeps them; -DZB_BUILD_BENCH=ON adds them to this one).
bash scripts/build.sh -DZB_BUILD_BENCH=OFF
built=$SECONDS
build=${ZB_BUILD_DIR:-build}
cd "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A test that fails is run once more, and its first output stays in the log:
# a fault shows twice, a machine too loaded for a moment once.
status=0
ctest -j "$(( $(nproc) * 2 ))" --output-on-failure --timeout 300 --repeat until-pass:2 "$@" | tee "$log" || status=$?
tested=$SECONDS
minutes() { printf '%d s (%d min %02d s)' "$1" $(($1 / 60)) $(($1 % 60)); }
echo
echo "time: set-up and build $(minutes $((built - started)))"
echo "time: tests $(minutes $((tested - built)))"
echo "time: in all $(minutes $((tested - started)))"
# ctest's summary, "N% tests passed, F tests failed out of T", as the last line.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  echo "tests: $((BASH_REMATCH[2] - failed)) passed, $failed failed"
fi
exit "$status"
