#!/usr/bin/env bash
# Configures and builds into ${ZB_BUILD_DIR:-build}. Extra arguments go to cmake.
# ZB_TARGETS (blank-separated) builds only those targets ("zb_installed": what
# an installation holds).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZB_BUILD_DIR:-build}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths are hashed relative to the checkout, so clones in other folders share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# The build folder is left out of the hash too (only debug info names it), so
# the checkouts of one machine share objects.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
if [ ! -f "$build/build.ninja" ]; then
  # A first build on a machine whose compiler cache is empty goes without it
  # (and with the shared precompiled headers instead): every object would be
  # a miss, and a miss costs a preprocessing pass on top of the compile.
  cached=$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" {print $2}')
  ccache_opt=()
  if [ "${cached:-0}" -eq 0 ]; then ccache_opt=(-DZB_CCACHE=OFF); fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_opt[@]}" "$@"
fi
jobs=${ZB_JOBS:-$(nproc)}
targets=()
for t in ${ZB_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
