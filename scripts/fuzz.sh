#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz_*) with clang in a build folder of its
# own, configured with ZB_FUZZ so that every library is instrumented
# (cmake/Fuzz.cmake), and runs each for a bounded time, starting from the
# committed inputs of tests/fuzz/corpus/<name>/. Crashing inputs are kept
# under <build>/fuzz-artifacts/<target>/, the growing corpus under
# <build>/fuzz-corpus/<target>/ (a later run starts from it). An input worth
# keeping (one that found a fault, once mended) goes into tests/fuzz/corpus,
# where the normal build's test_fuzz_corpora replays it.
#
#   ZB_FUZZ_SECONDS   seconds per target (30)
#   ZB_FUZZ_TARGETS   blank-separated target names (every fuzz_* target)
#   ZB_FUZZ_RSS_MB    memory limit of one run in MB (2048)
#   ZB_FUZZ_BUILD_DIR build folder (build-fuzz); ZB_JOBS as for build.sh
#
# Exit status: 0 when every target built and ran its time without a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs clang and libclang-rt-dev)" >&2
  exit 2
fi
build=${ZB_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ZB_FUZZ_SECONDS:-30}
rss=${ZB_FUZZ_RSS_MB:-2048}
export CC=clang CXX=clang++ ZB_BUILD_DIR=$build
# Leaks of system libraries that are not ours to mend (see the file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0}

# The first call configures the folder; the platform library is what most
# targets link.
ZB_TARGETS=zbplatform bash scripts/build.sh -DZB_FUZZ=ON -DZB_BUILD_BENCH=OFF
# The executables, not the helper targets that share their prefix.
targets=${ZB_FUZZ_TARGETS:-$(ninja -C "$build" -t targets all | sed -n 's|^bin/\(fuzz_[A-Za-z0-9_]*\): .*|\1|p' | sort -u)}
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz_* target in $build (is libFuzzer installed?)" >&2
  exit 2
fi
ZB_TARGETS="$targets" bash scripts/build.sh

failed=()
for t in $targets; do
  corpus=$build/fuzz-corpus/$t artifacts=$build/fuzz-artifacts/$t
  seeds=tests/fuzz/corpus/${t#fuzz_}
  mkdir -p "$corpus" "$artifacts"
  echo "== $t: ${seconds} s"
  # -timeout: one input taking longer than that is a finding too.
  if "$build/bin/$t" -max_total_time="$seconds" -rss_limit_mb="$rss" -timeout=25 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds" >"$build/fuzz-$t.log" 2>&1; then
    echo "$t: ok ($(ls "$corpus" | wc -l) corpus inputs)"
  else
    echo "$t: FAILED, see $build/fuzz-$t.log and $artifacts/" >&2
    tail -n 30 "$build/fuzz-$t.log" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: every target ran ${seconds} s without a finding"
