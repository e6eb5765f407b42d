#!/usr/bin/env bash
# Installs the Debian packages the build and the run need (make run); the tests add theirs with
# scripts/install-test-deps.sh (make test runs both).
# Idempotent: a machine that already has them only pays for one package-list refresh.
set -euo pipefail
cd "$(dirname "$0")"
source ./install-packages.sh

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config git make
  # libraries
  libglib2.0-dev libgtk-4-dev zlib1g-dev libcurl4-openssl-dev libpq-dev
  # password hashing (crypt)
  libcrypt-dev
  # AES-GCM (libcrypto) and the certificate API client (libtls)
  libssl-dev libtls-dev
  # the icons and the font the forms are drawn with
  adwaita-icon-theme fonts-dejavu-core
  # the debugger whose stack trace fatal reports carry
  gdb
  # video frames from the database (FFmpeg's libraries)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # libxml2: the SBR XML import's SAX parser
  libxml2-dev
  # OpenDocument packages (libzip)
  libzip-dev
  # the fonts the drill window's report lines are drawn with (fonts-urw-base35, see below)
  fontconfig fonts-urw-base35
  # the directory client library
  libldap-dev
)

install_packages "${packages[@]}"

# The drill window's report lines ask for "Times-Roman" by that name; the URW fonts answer to "Times".
install -m 644 fontconfig/61-lumba-times-roman.conf /etc/fonts/conf.d/61-lumba-times-roman.conf
