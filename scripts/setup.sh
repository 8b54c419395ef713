#!/usr/bin/env bash
# Installs every Debian package the build, the suite and its tests need.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git mold
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev qt6-pdf-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libisal-dev libpng-dev libjpeg62-turbo-dev
  libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libxml2-dev libpcre2-dev libqscintilla2-qt6-dev
  # The data centre's browser, system and crawler recognition data, its list of
  # the web's search engines (hosts and query fields), and their reader.
  uap-core ruby-referer-parser libyaml-cpp-dev
  python3 python3-pyftpdlib python3-aiosmtpd
  curl openssl xvfb xauth x11-utils x11-apps xdotool  # screenshots (xwd) and real input under Xvfb
  nginx-light wget
  # For benchmarks only: a real site of 530 HTML pages (about 50 MB, 170,000
  # links written in them) that bench_crawl serves, bench_html parses and
  # bench_upload uploads.
  python3.11-doc
  # For benchmarks only: bench_crawl's second real site, 1,169 small pages.
  postgresql-doc-15
  # For benchmarks only: the peers of the uploader and the update engine.
  lftp rsync
  # For benchmarks only: the peer of the data centre's access-log import.
  goaccess
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# For benchmarks only: a second FTP server beside pyftpdlib. bench_upload runs
# it itself on 127.0.0.1 with a private configuration; Debian's package would
# start and enable a system FTP service on port 21 (its postinst calls
# invoke-rc.d start), so the start is refused during the install (a
# policy-rc.d that answers 101, the one in place kept aside and put back) and
# the service is left disabled.
if ! dpkg-query -W -f='${Status}' vsftpd 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  policy=/usr/sbin/policy-rc.d
  kept=""
  if [ -e "$policy" ]; then
    kept=$(mktemp)
    cp -p "$policy" "$kept"
  fi
  restore_policy() {
    if [ -n "$kept" ]; then mv -f "$kept" "$policy"; else rm -f "$policy"; fi
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends vsftpd >/dev/null
  restore_policy
  trap - EXIT
  update-rc.d vsftpd disable >/dev/null 2>&1 || true
  if [ -d /run/systemd/system ]; then
    systemctl disable --now vsftpd >/dev/null 2>&1 || true
  fi
fi
