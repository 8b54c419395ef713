#!/usr/bin/env bash
# Checks that scripts/run.sh gives two users (two core paths, two ports) on
# one machine two working suites: each gets its own data centre, its own
# certificate in its core path and its own address in its registry, and a
# process of another user named like ours does not stop either from starting.
# Needs a build (scripts/build.sh); stops everything it started.
#
#   bash scripts/check-two-suites.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export ZB_BUILD_DIR=${ZB_BUILD_DIR:-build}

work=$(mktemp -d)
pids=()
cleanup() {
  # the data centres and the stand-ins each run.sh started
  for f in "$work"/*/datacentre/zbdatacentre.pid "$work"/*/searchd/zbsearchd.pid "$work"/*/updateserver/zbupdated.pid; do
    [ -f "$f" ] && kill "$(cut -d' ' -f1 "$f")" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Two free ports.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
portA=$(free_port)
portB=$(free_port)
[ "$portA" != "$portB" ] || portB=$((portA + 1))
# and each user's own search-engine and update stand-ins
sePortA=$(free_port); upPortA=$(free_port)
sePortB=$(free_port); upPortB=$(free_port)

# Another user's program that happens to carry the data centre's name.
mkdir -p "$work/other"
cp "$(command -v sleep)" "$work/other/zbdatacentre"
"$work/other/zbdatacentre" 300 &
pids+=($!)

run() { # core port
  local se up
  se=$([ "$1" = "$work/A" ] && echo "$sePortA" || echo "$sePortB")
  up=$([ "$1" = "$work/A" ] && echo "$upPortA" || echo "$upPortB")
  ZB_SKIP_SETUP=1 ZB_NO_HOST=1 ZEMBRA_HOME="$1" ZB_DC_PORT="$2" ZB_SE_PORT="$se" ZB_UP_PORT="$up" \
    bash scripts/run.sh >"$1.out" 2>&1 || { cat "$1.out" >&2; fail "run.sh for $1 on port $2"; }
}

# The core path's engine database names the user's own search-engine stand-in.
names_searchd() { # core se-port
  strings "$1/SeData.cds" | grep -q "127.0.0.1:$2/" && ! strings "$1/SeData.cds" | grep -q "127.0.0.1:8432/"
}

logon() { # core port: a TLS log-on that trusts only the core path's certificate
  local reply
  reply=$(curl -s -m 10 --capath "$1" \
    "https://127.0.0.1:$2/service?command=open&client=soft&language=0409&&user=demo%40zembra.test&password=demo")
  [[ $reply == SessionStatus=0* ]]
}

for user in A B; do
  core="$work/$user"
  port=$([ $user = A ] && echo "$portA" || echo "$portB")
  run "$core" "$port"
  logon "$core" "$port" || fail "log-on of $user to its own data centre on port $port"
  ZEMBRA_HOME="$core" "$core/zbregsvr" --dump 'HKEY_CURRENT_USER\Software\Zembra\Core' | grep -q "127.0.0.1:$port/service" ||
    fail "the registry of $user does not name port $port"
  [ "$(stat -c %a "$core")" = 700 ] || fail "the core path of $user is not the user's alone"
  se=$([ $user = A ] && echo "$sePortA" || echo "$sePortB")
  names_searchd "$core" "$se" || fail "the engine database of $user does not name its stand-in's port $se"
done

# An install alone (the build folder's files again) keeps the user's stand-in port.
ZB_INSTALL_ONLY=1 ZEMBRA_HOME="$work/A" ZB_SE_PORT="$sePortA" bash scripts/run.sh >"$work/A-install.out" 2>&1 ||
  { cat "$work/A-install.out" >&2; fail "an install alone into A"; }
names_searchd "$work/A" "$sePortA" || fail "an install alone pointed A's engine database back at port 8432"

# Each data centre is its own: a certificate of one is not trusted by the other.
! logon "$work/A" "$portB" || fail "user A trusts user B's data centre"
# A second start of A finds its own data centre and keeps it.
before=$(cut -d' ' -f1 "$work/A/datacentre/zbdatacentre.pid")
run "$work/A" "$portA"
[ "$(cut -d' ' -f1 "$work/A/datacentre/zbdatacentre.pid")" = "$before" ] || fail "A started a second data centre"
grep -q "already running" "$work/A.out" || fail "run.sh does not say that A's data centre already runs"
# A port that another program holds is refused with a message, not skipped.
if ZB_SKIP_SETUP=1 ZB_NO_HOST=1 ZEMBRA_HOME="$work/C" ZB_DC_PORT="$portA" bash scripts/run.sh >"$work/C.out" 2>&1; then
  fail "run.sh for C started on A's port"
fi
grep -q "in use by another program" "$work/C.out" || fail "no message for a port in use"

echo "two suites: ok (ports $portA and $portB)"
