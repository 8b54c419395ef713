#!/usr/bin/env bash
# Sets up the machine, builds, installs into the core path and starts the suite
# with the local data centre as its default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
core=${ZEMBRA_HOME:-$HOME/.local/share/zembra}
export ZEMBRA_HOME=$core
cmake --install "${ZB_BUILD_DIR:-build}" --prefix "$core" >/dev/null
echo "Installed into $core"

# Register every COM module and plug-in of the installation.
if [ -x "$core/zbregsvr" ]; then
  for module in "$core"/lib*.so; do
    case "$(basename "$module")" in libzb*|libWendrix.so|libUpload.so) continue ;; esac
    "$core/zbregsvr" -s "$module" || echo "could not register $module"
  done
fi

# The local data centre, with the demo account, unless one already runs.
bin=${ZB_BUILD_DIR:-build}/bin
if [ -x "$bin/zbdatacentre" ] && ! pgrep -x zbdatacentre >/dev/null; then
  mkdir -p "$core/datacentre"
  # The log-on goes over TLS: the same port answers TLS with a certificate of a
  # local authority, which the client trusts from the core path (hashed name).
  certs="$core/datacentre/certs"
  [ -f "$certs/datacentre.key" ] || "$bin/zbdatacentre" --make-cert "$certs"
  cp "$certs"/*.0 "$core"/
  nohup "$bin/zbdatacentre" --port 8431 --cert "$certs/datacentre.crt" --key "$certs/datacentre.key" \
    --data "$core/datacentre" --demo >"$core/datacentre/server.log" 2>&1 &
  echo "Local data centre: http://127.0.0.1:8431/service (demo@zembra.test / demo)"
fi

if [ -x "$core/zembrakrnl" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the suite under Xvfb on :99"
    pgrep -x Xvfb >/dev/null || (Xvfb :99 -screen 0 1280x1024x24 >/dev/null 2>&1 &)
    export DISPLAY=:99
  fi
  exec "$core/zembrakrnl"
else
  echo "The host program is not built yet; installed: $(ls "$core" | tr '\n' ' ')"
fi
