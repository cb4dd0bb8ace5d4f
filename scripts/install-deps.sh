#!/usr/bin/env bash
# Installs every package the project needs from Debian's archive.
# Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkgconf
  qt6-base-dev qt6-websockets-dev qt6-translations-l10n
  libqt6sql6-sqlite libqt6sql6-psql
  fonts-dejavu-core postgresql-15 postgresql-client-15
  clang libclang-rt-14-dev
  curl xvfb xauth locales
  libboost1.81-dev libssl-dev libxxhash-dev
  dpkg-dev lintian systemd procps desktop-file-utils
  debootstrap systemd-container libsystemd-dev
  sqlite3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
