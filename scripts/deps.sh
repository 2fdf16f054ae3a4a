#!/usr/bin/env bash
# Installs the Debian packages Gridora needs, only those that are missing.
set -euo pipefail

# desktop-file-utils, appstream, man-db, groff-base, dpkg-dev, file,
# binutils, lintian and bsdutils check the installed tree and build and
# check the Debian packages (dpkg-shlibdeps, objcopy, lintian; script(1)
# gives the menu wrapper's check its terminal).
# The database comes as its core packages only: they bring no system
# service that would start on its own and take the default port. The font
# gives the test display glyphs for the tests' Chinese and Japanese letters.
# galera-4 and rsync make the test cluster, nftables its faults in the
# soak. libmariadb-dev: the benchmark's reference client, which sends the programs' statements again, and the
# programs' own login methods; libssl-dev reads a refused certificate's dates.
# gdb tells where a program stood when a test had to kill it.
GRIDORA_PACKAGES=(
  g++ cmake make pkg-config
  libgtk2.0-dev libmysqlcppconn-dev
  mariadb-server-core mariadb-client-core
  galera-4 rsync nftables
  libgtest-dev libbenchmark-dev libmariadb-dev libssl-dev
  xvfb xauth xdotool x11-utils openbox wmctrl imagemagick libxfixes-dev libxcursor-dev
  adwaita-icon-theme
  clang-format util-linux iproute2 procps
  desktop-file-utils appstream man-db groff-base dpkg-dev file binutils lintian bsdutils
  fonts-wqy-microhei
  clang libclang-rt-14-dev
  gdb
)

missing=()
for p in "${GRIDORA_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A Galera node's state transfer scripts live in mariadb-server, which would
# also install and start a system service: the two scripts are taken out of
# its package file without installing it.
SST_DIR=/usr/local/lib/gridora/wsrep-sst
SST_SCRIPTS=(wsrep_sst_rsync wsrep_sst_common)
sst_missing=0
for f in "${SST_SCRIPTS[@]}"; do
  [ -x "$SST_DIR/$f" ] || sst_missing=1
done

if [ ${#missing[@]} -eq 0 ] && [ $sst_missing -eq 0 ]; then
  echo "[deps] all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "[deps] FAILED: need root or sudo to install ${missing[*]} ${SST_SCRIPTS[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq; then
  echo "[deps] FAILED: apt-get update did not succeed" >&2; exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  if ! $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null; then
    echo "[deps] FAILED: apt-get install ${missing[*]}" >&2; exit 1
  fi
fi

if [ $sst_missing -eq 1 ]; then
  echo "[deps] taking ${SST_SCRIPTS[*]} from the mariadb-server package file"
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  # The scripts must suit the server: the version of mariadb-server-core.
  ver=$(dpkg-query -W -f='${Version}' mariadb-server-core 2>/dev/null || true)
  if (cd "$tmp" && { apt-get download "mariadb-server=$ver" || apt-get download mariadb-server; } \
      >/dev/null 2>&1) && dpkg -x "$tmp"/mariadb-server_*.deb "$tmp/x"; then
    $SUDO mkdir -p "$SST_DIR"
    for f in "${SST_SCRIPTS[@]}"; do
      $SUDO install -m 755 "$tmp/x/usr/bin/$f" "$SST_DIR/$f"
    done
  else
    # Not fatal: only the cluster tests need them, and they say that they skip.
    echo "[deps] WARNING: could not download mariadb-server: the cluster tests will be skipped" >&2
  fi
  rm -rf "$tmp"
fi
echo "[deps] done"
