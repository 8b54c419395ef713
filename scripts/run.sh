#!/usr/bin/env bash
# Sets up the machine, builds what an installation holds (not the tests and
# benchmarks), installs it into the core path and starts the suite with a
# local data centre of its own.
#
#   ZEMBRA_HOME      the core path (default ~/.local/share/zembra)
#   ZB_DC_PORT       the local data centre's port on 127.0.0.1 (default 8431)
#   ZB_SE_PORT       the search-engine stand-in's port on 127.0.0.1 (default 8432);
#                    the core path's engine database is made to point at it (the
#                    build folder's copy always points at 8432)
#   ZB_UP_PORT       the update server's port on 127.0.0.1 (default 8433)
#   ZB_BUILD_DIR     the build folder (default build)
#   ZB_SKIP_SETUP=1  the packages are installed already: no apt
#   ZB_NO_HOST=1     start the data centre (and set its address) and the
#                    search-engine stand-in only
#   ZB_INSTALL_ONLY=1  install what the build folder holds into the core path
#                    and register it (no setup, no build, nothing started)
#
# Two users or two checkouts run side by side with two core paths and two
# ports. What already runs is recognised by a pid file in the core path and by
# the thing itself answering (the port, the display), never by a process name.
set -euo pipefail
cd "$(dirname "$0")/.."
install_only=${ZB_INSTALL_ONLY:-0}
[ "${ZB_SKIP_SETUP:-0}" = 1 ] || [ "$install_only" = 1 ] || bash scripts/setup.sh
export ZB_BUILD_DIR=${ZB_BUILD_DIR:-build}
if [ "$install_only" != 1 ]; then
  # zbsearchd and zbupdated are stand-ins, never installed: they run from the build folder.
  ZB_TARGETS="zb_installed zbsearchd zbupdated" bash scripts/build.sh
fi

core=${ZEMBRA_HOME:-$HOME/.local/share/zembra}
export ZEMBRA_HOME=$core
port=${ZB_DC_PORT:-8431}
# The core path holds the registry store (remembered passwords), the session
# cookie, lists and logs: the user's alone.
mkdir -p "$core"
chmod 700 "$core"
cmake --install "$ZB_BUILD_DIR" --prefix "$core" >/dev/null
# The key the download engine checks updates with: here the local update
# server's test key (a maker's installation carries the maker's own).
install -m 644 testing/updates/test-update-key.pub.pem "$core/update-key.pem"
echo "Installed into $core"

# The engine database and the directory configuration of the core path point
# at the search-engine stand-in's port (also after an install alone, which
# copies the build folder's: those always point at 8432).
se_port=${ZB_SE_PORT:-8432}
if [ "$se_port" != 8432 ]; then
  if ! [[ $se_port =~ ^[0-9]{1,5}$ ]]; then
    echo "run.sh: ZB_SE_PORT must be a port number" >&2
    exit 1
  fi
  sedb=$(mktemp)
  sed "s#127\.0\.0\.1:8432#127.0.0.1:$se_port#g" data/searchengines/SeData.xml >"$sedb"
  "$ZB_BUILD_DIR/bin/zbcds" pack "$sedb" "$core/SeData.cds" bare
  # The page analysis tool's directory pages are the stand-in's too.
  sed "s#127\.0\.0\.1:8432#127.0.0.1:$se_port#g" data/analysis/odpdata.txt >"$sedb"
  "$ZB_BUILD_DIR/bin/zbanalyse" --odp-config "$sedb" "$core/Analyzer/odpdata.cfg"
  rm -f "$sedb"
fi

# Register every COM module and plug-in of the installation.
if [ -x "$core/zbregsvr" ]; then
  modules=()
  for module in "$core"/lib*.so; do
    case "$(basename "$module")" in libzb*|libWendrix*.so|libUpload.so|libQuendel.so|libVexlo.so) continue ;; esac
    "$core/zbregsvr" -s "$module" || echo "could not register $module"
    modules+=("$module")
  done
  # The installation's uninstall log: every installed file, the modules marked as such.
  if [ -x "$core/zbunins" ] && [ -f "$ZB_BUILD_DIR/install_manifest.txt" ]; then
    {
      printf 'M %s\n' "${modules[@]}"
      grep -vxF -f <(printf '%s\n' "${modules[@]}") "$ZB_BUILD_DIR/install_manifest.txt" || true
      printf '%s\n' "$core/update-key.pem"
    } | "$core/zbunins" "$core/Uninstall/unins000.dat" >/dev/null || echo "could not write the uninstall log"
  fi
  # The installation folder: the updater keeps its Updates folder under it.
  "$core/zbregsvr" --set 'HKEY_CURRENT_USER\Software\Zembra\Core' '' "$core"
fi
[ "$install_only" = 1 ] && exit 0

# A data centre answers a command with a "SessionStatus" line.
dc_answers() {
  local reply
  reply=$(curl -s -m 3 "http://127.0.0.1:$1/service?command=close&client=soft&language=0409" 2>/dev/null) || return 1
  [[ $reply == SessionStatus=* ]]
}
port_in_use() {
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}
# running_pid PIDFILE PORT CHECK: prints the pid of the pid file ("pid port")
# when that process is alive, was started on PORT and CHECK PORT answers.
running_pid() {
  local pid="" oldport=""
  [ -f "$1" ] || return 1
  read -r pid oldport <"$1" || true
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$oldport" = "$2" ] && "$3" "$2" && echo "$pid"
}
# await_answer PIDFILE PORT CHECK: waits (10 s at most) until CHECK PORT
# answers or the process of the pid file has ended; true when it answers.
await_answer() {
  for _ in $(seq 100); do
    "$3" "$2" && return 0
    kill -0 "$(cut -d' ' -f1 "$1")" 2>/dev/null || break
    sleep 0.1
  done
  "$3" "$2"
}

# start_stand_in NAME PIDFILE PORT CHECK PORTVAR LOSS ADDRESS COMMAND...: starts
# COMMAND in the background (its log beside PIDFILE) unless this core path's
# own already answers on PORT. A port held by another program or a start that
# fails is told with what the user loses; the suite still starts.
start_stand_in() {
  local name=$1 pidfile=$2 port=$3 check=$4 var=$5 loss=$6 address=$7 running log
  shift 7
  log="$(dirname "$pidfile")/server.log"
  running=$(running_pid "$pidfile" "$port" "$check") || true
  if [ -n "$running" ]; then
    echo "$name of $core: already running (pid $running) on port $port"
  elif port_in_use "$port"; then
    echo "run.sh: port $port of 127.0.0.1 is in use by another program; $loss." >&2
    echo "run.sh: choose a free port with $var=N." >&2
  else
    nohup "$@" >"$log" 2>&1 &
    echo "$! $port" >"$pidfile"
    if await_answer "$pidfile" "$port" "$check"; then
      echo "$name: $address (pid $(cut -d' ' -f1 "$pidfile")), log $log"
    else
      echo "run.sh: the ${name,} did not start; its log ($log):" >&2
      tail -n 20 "$log" >&2 || true
    fi
  fi
}

# The local data centre, with the demo account, unless this core path's own
# already runs on the port.
dcdir="$core/datacentre"
pidfile="$dcdir/zbdatacentre.pid"
if [ -x "$core/zbdatacentre" ]; then
  running=$(running_pid "$pidfile" "$port" dc_answers) || true
  if [ -n "$running" ]; then
    echo "Local data centre of $core: already running (pid $running) on port $port"
  else
    if port_in_use "$port"; then
      echo "run.sh: port $port of 127.0.0.1 is in use by another program (another user's data centre?)." >&2
      echo "run.sh: choose a free port with ZB_DC_PORT=N." >&2
      exit 1
    fi
    mkdir -p "$dcdir"
    # The log-on goes over TLS: the same port answers TLS with a certificate of
    # a local authority, which the client trusts from the core path (hashed name).
    certs="$dcdir/certs"
    [ -f "$certs/datacentre.key" ] || "$core/zbdatacentre" --make-cert "$certs"
    cp "$certs"/*.0 "$core"/
    nohup "$core/zbdatacentre" --port "$port" --cert "$certs/datacentre.crt" --key "$certs/datacentre.key" \
      --data "$dcdir" --demo >"$dcdir/server.log" 2>&1 &
    echo "$! $port" >"$pidfile"
    if ! await_answer "$pidfile" "$port" dc_answers; then
      echo "run.sh: the data centre did not start; its log ($dcdir/server.log):" >&2
      tail -n 20 "$dcdir/server.log" >&2 || true
      exit 1
    fi
    echo "Local data centre of $core: started (pid $(cut -d' ' -f1 "$pidfile")), log $dcdir/server.log"
  fi
  # The host finds its data centre under the core key of this core path's registry.
  "$core/zbregsvr" --set 'HKEY_CURRENT_USER\Software\Zembra\Core' ServiceURL "http://127.0.0.1:$port/service"
  echo "Local data centre: https://127.0.0.1:$port/service (demo@zembra.test / demo)"
fi

# The search-engine stand-in: result pages, link popularity, directory pages and
# submission endpoints for the engines of the delivered engine database.
se_answers() {
  local reply
  reply=$(curl -s -m 3 "http://127.0.0.1:$1/status" 2>/dev/null) || return 1
  [[ $reply == *"submissions: "* ]]
}
sedir="$core/searchd"
sepidfile="$sedir/zbsearchd.pid"
searchd="$(cd "$ZB_BUILD_DIR" && pwd)/bin/zbsearchd"
if [ -x "$searchd" ]; then
  mkdir -p "$sedir/submissions"
  start_stand_in "Search-engine stand-in" "$sepidfile" "$se_port" se_answers ZB_SE_PORT \
    "the search-engine tools will not find their engines" "http://127.0.0.1:$se_port/status" \
    "$searchd" --port "$se_port" --record "$sedir/submissions"
fi

# The update server: it offers the installed revision, so that "check for
# updates" answers out of the box; an update is offered by putting its list,
# files and revision into its folder.
up_port=${ZB_UP_PORT:-8433}
up_answers() {
  local reply
  reply=$(curl -s -m 3 "http://127.0.0.1:$1/cgi-bin/update.pl?revision=0" 2>/dev/null) || return 1
  [[ $reply == *"revision_crc="* ]]
}
updir="$core/updateserver"
uppidfile="$updir/zbupdated.pid"
updated="$(cd "$ZB_BUILD_DIR" && pwd)/bin/zbupdated"
if [ -x "$updated" ]; then
  mkdir -p "$updir/files"
  [ -f "$updir/files/revision" ] || echo 0 >"$updir/files/revision"
  [ -f "$updir/files/update.lst" ] || : >"$updir/files/update.lst"
  start_stand_in "Update server" "$uppidfile" "$up_port" up_answers ZB_UP_PORT \
    "updates will not be found" "http://127.0.0.1:$up_port, folder $updir/files" \
    "$updated" --root "$updir/files" --port "$up_port" --key "$PWD/testing/updates/test-update-key.pem"
  # The download engine asks the address under the Host key.
  "$core/zbregsvr" --set 'HKEY_CURRENT_USER\Software\Zembra\Host' Host "http://127.0.0.1:$up_port"
fi

[ "${ZB_NO_HOST:-0}" = 1 ] && exit 0

# The desktop entry of this installation names the launcher, which starts
# the host or runs a pending update. The default installation's entry is also
# put where the desktop finds it.
if [ -x "$core/zembra" ]; then
  cat >"$core/zembra.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Zembra
Comment=Promote web sites in search engines
Exec="$core/zembra"
Path=$core
Terminal=false
Categories=Network;WebDevelopment;
EOF
  if [ "$core" = "$HOME/.local/share/zembra" ]; then
    apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
    mkdir -p "$apps" && cp "$core/zembra.desktop" "$apps/zembra.desktop"
  fi
fi

if [ -x "$core/zembrakrnl" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display_answers() { xdpyinfo -display ":$1" >/dev/null 2>&1; }
    xpidfile="$core/xvfb.pid"
    disp=""
    if [ -f "$xpidfile" ]; then
      read -r xpid xdisp <"$xpidfile" || true
      if [ -n "${xpid:-}" ] && kill -0 "$xpid" 2>/dev/null && display_answers "${xdisp:-none}"; then
        disp=$xdisp
      fi
    fi
    if [ -z "$disp" ]; then
      # The first display number that nobody holds.
      disp=${ZB_DISPLAY_NUMBER:-99}
      while [ -e "/tmp/.X$disp-lock" ] || [ -e "/tmp/.X11-unix/X$disp" ]; do disp=$((disp + 1)); done
      Xvfb ":$disp" -screen 0 1280x1024x24 -nolisten tcp >"$core/xvfb.log" 2>&1 &
      echo "$! $disp" >"$xpidfile"
      for _ in $(seq 100); do
        display_answers "$disp" && break
        sleep 0.1
      done
      if ! display_answers "$disp"; then
        echo "run.sh: Xvfb did not start on :$disp; its log: $core/xvfb.log" >&2
        exit 1
      fi
      echo "No display: started Xvfb on :$disp (pid $(cut -d' ' -f1 "$xpidfile"))"
    else
      echo "No display: using this core path's Xvfb on :$disp"
    fi
    export DISPLAY=":$disp"
  fi
  # The launcher starts the host (or the download or update step that is due)
  # and ends; the host started directly works as well.
  start=$core/zembra
  [ -x "$start" ] || start=$core/zembrakrnl
  echo "Starting $start on display ${DISPLAY:-${WAYLAND_DISPLAY:-}}"
  exec "$start"
else
  echo "The host program is not built yet; installed: $(ls "$core" | tr '\n' ' ')"
fi
