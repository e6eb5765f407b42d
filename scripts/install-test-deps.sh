#!/usr/bin/env bash
# Installs what the tests and the benchmarks add to scripts/install-deps.sh's packages (make test
# runs both). Idempotent.
set -euo pipefail
cd "$(dirname "$0")"
source ./install-packages.sh

packages=(
  # clang-format (14 on Debian 12) checks the layout before the tests build
  clang-format
  # the tests' PKI (openssl) and their independent GCM (python3-pycryptodome, imported as Cryptodome)
  openssl python3-pycryptodome
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzzing and the sanitizer build
  clang libclang-rt-14-dev
  # test tools (sed and date are oracles of the formatting tests)
  xvfb xdotool python3 util-linux sed coreutils tzdata
  # GUI tests: xprop (WM_TRANSIENT_FOR); setxkbmap (a Nordic keyboard's dead keys)
  x11-utils x11-xkb-utils
  # the C library's grouped number formatting, the peer of the formatting benchmark
  locales
  # the picture-header probe's oracle (identify) and its test pictures (convert)
  imagemagick
  # the database server the tests start (a scratch cluster per test program) and its client tools
  postgresql-15 postgresql-client-15
  # network namespaces of the test runner (ip link set lo up)
  iproute2
  # the ffmpeg command that makes the tests' videos and reference frames
  ffmpeg
  # xmllint checks the notes the note tests write and the filled documents; file checks them too
  libxml2-utils file
  # the office suite, without a display: it saves a letter and a sheet the tests fill, reads the
  # filled ones and prints the sheet
  libreoffice-writer-nogui libreoffice-calc-nogui
  # the report tests' PostScript interpreter (gs, ps2ascii) and the report replay benchmark's peer
  # (enscript)
  ghostscript enscript
  # instruction counts of the executor benchmarks (callgrind)
  valgrind
)
install_packages "${packages[@]}"

# The servers the tests start privately, with their client tools: the directory server (a private
# slapd per test program) and the connection pooler put in front of a test cluster (PgBouncer).
# Their packages would start a system daemon on installation: service starts are refused while
# they install (a temporary policy-rc.d), so none is left running.
servers=(slapd ldap-utils pgbouncer)
if [[ $(dpkg-query -W -f='${Status}\n' "${servers[@]}" 2>/dev/null | grep -c 'install ok installed') != "${#servers[@]}" ]]; then
  policy=/usr/sbin/policy-rc.d
  saved=$(mktemp)
  had_policy=0
  if [ -e "$policy" ]; then cp -p "$policy" "$saved"; had_policy=1; fi
  restore_policy() {
    if ((had_policy)); then cp -p "$saved" "$policy"; else rm -f "$policy"; fi
    rm -f "$saved"
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod 755 "$policy"
  install_packages "${servers[@]}"
  restore_policy
  trap - EXIT
fi

# The formatting benchmark compares against printf's grouping, which needs a locale that groups.
if ! locale -a 2>/dev/null | grep -qx 'en_US.utf8'; then
  localedef -i en_US -f UTF-8 en_US.UTF-8
fi
