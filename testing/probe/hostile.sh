#!/usr/bin/env bash
# A bounded probe of the audit scan against hostile servers on 127.0.0.1
# (hostile_servers.py): an endless streamed page, a 30 MB page, a 50 MB
# href, a page linking ".//index.html", an FTP tree 30 folders wide and an
# FTP folder listing of 400 MB. Each case runs zbscan with the default
# limits; the probe prints per case its exit status, seconds, peak resident
# memory and the warnings that name the limit met, as "name: value unit".
#
#   ZB_BUILD_DIR      build folder holding bin/zbscan (build)
#   ZB_PROBE_SECONDS  wall-clock bound of one case (300); a case that needs
#                     it has not ended by itself and fails the probe
#   ZB_PROBE_CASES    blank-separated cases (stream big href self ftpwide ftplist)
#   ZB_PROBE_ARGS     more zbscan options for every case (--max-page-size 32768
#                     parses the whole 30 MB page)
#
# Exit status 0 when every case ended by itself within the bound.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${ZB_BUILD_DIR:-build}
zbscan=$build/bin/zbscan
bound=${ZB_PROBE_SECONDS:-300}
cases=${ZB_PROBE_CASES:-stream big href self ftpwide ftplist}
py=/usr/bin/python3
servers=testing/probe/hostile_servers.py
[ -x "$zbscan" ] || { echo "hostile.sh: $zbscan is missing (build the zbscan target)" >&2; exit 2; }

work=$(mktemp -d)
holds=()
cleanup() {
  # Closing the servers' standard input ends them.
  for fd in "${holds[@]}"; do exec {fd}>&-; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME ARGS...: starts a server, sets $port.
start() {
  local name=$1; shift
  mkfifo "$work/$name.in"
  "$py" "$servers" "$@" <"$work/$name.in" >"$work/$name.port" 2>"$work/$name.err" &
  local fd
  exec {fd}>"$work/$name.in"
  holds+=("$fd")
  for _ in $(seq 100); do
    port=$(head -n1 "$work/$name.port" 2>/dev/null)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "hostile.sh: the $name server did not start: $(cat "$work/$name.err")" >&2
  exit 2
}

failed=0
# run NAME URL [zbscan options]
run() {
  local name=$1 url=$2; shift 2
  local session=$work/session-$name
  /usr/bin/time -f "%M %e" -o "$work/$name.time" timeout -s KILL "$bound" \
    "$zbscan" "$url" --session "$session" "$@" ${ZB_PROBE_ARGS:-} >"$work/$name.out" 2>"$work/$name.errout"
  local rc=$?
  local rss secs
  read -r rss secs < <(tail -n1 "$work/$name.time")
  echo "probe_${name}_exit: $rc"
  echo "probe_${name}_seconds: $secs s"
  echo "probe_${name}_peak_rss: $((rss / 1024)) MB"
  echo "probe_${name}_session: $(du -sm "$session" | cut -f1) MB"
  grep -h '^summary:' "$work/$name.out" | sed "s/^/probe_${name}_/"
  grep -h 'warning:' "$work/$name.errout" | sed "s/^/probe_${name}_/" | cut -c1-240
  if [ "$rc" -ne 0 ]; then
    echo "hostile.sh: $name did not end by itself (exit $rc)" >&2
    tail -n5 "$work/$name.errout" >&2
    failed=1
  fi
}

for c in $cases; do
  case $c in
    stream|big|href|self)
      [ -n "${httpport:-}" ] || { start http http; httpport=$port; }
      run "$c" "http://127.0.0.1:$httpport/$c/index.html" ;;
    ftpwide)
      # 30 folders in each of 30 folders in each of 30: 27,930 folders, a
      # file in each.
      "$py" - "$work/wide" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(30):
    for b in range(30):
        for c in range(30):
            d = os.path.join(root, "d%02d" % a, "d%02d" % b, "d%02d" % c)
            os.makedirs(d)
            open(os.path.join(d, "f.html"), "w").close()
PY
      [ -n "${httpport:-}" ] || { start http http; httpport=$port; }
      start ftpwide ftp-wide "$work/wide"
      run ftpwide "http://127.0.0.1:$httpport/small.html" --orphans-ftp "ftp://u:p@127.0.0.1:$port/" ;;
    ftplist)
      mkdir -p "$work/list"
      [ -n "${httpport:-}" ] || { start http http; httpport=$port; }
      start ftplist ftp-list 400 "$work/list"
      run ftplist "http://127.0.0.1:$httpport/small.html" --orphans-ftp "ftp://u:p@127.0.0.1:$port/" ;;
    *) echo "hostile.sh: unknown case $c" >&2; exit 2 ;;
  esac
done
exit $failed
