#!/usr/bin/env bash
# Installs the Debian packages Gridora needs, only those that are missing.
set -euo pipefail

# desktop-file-utils, man-db, groff-base, dpkg-dev and file check the
# installed tree and build the Debian package (dpkg-shlibdeps).
# The database comes as its core packages only: they bring no system
# service that would start on its own and take the default port. The font
# gives the test display glyphs for the tests' Chinese and Japanese letters.
GRIDORA_PACKAGES=(
  g++ cmake make pkg-config
  libgtk2.0-dev libmysqlcppconn-dev
  mariadb-server-core mariadb-client-core
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox wmctrl imagemagick
  clang-format util-linux iproute2 procps
  desktop-file-utils man-db groff-base dpkg-dev file
  fonts-wqy-microhei
  clang libclang-rt-14-dev
)

missing=()
for p in "${GRIDORA_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all packages present"
  exit 0
fi

echo "[deps] installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "[deps] FAILED: need root or sudo to install ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq; then
  echo "[deps] FAILED: apt-get update did not succeed" >&2; exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "[deps] FAILED: apt-get install ${missing[*]}" >&2; exit 1
fi
echo "[deps] done"
