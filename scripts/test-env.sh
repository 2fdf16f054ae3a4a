#!/usr/bin/env bash
# Starts the test server and X display, runs CTest, stops both.
# Usage: scripts/test-env.sh BUILD_DIR PORT [CTEST ARGS...]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/server.sh"
build=$(cd "$1" && pwd) port=$2; shift 2
step() { echo "[test] $*"; }

if [ "$port" = 3306 ]; then
  ip link set lo up 2>/dev/null || true
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/gridora-test.XXXXXX")
xpid="" wmpid=""
# The cluster tests' three nodes (scripts/cluster.sh): started by the first
# test that needs them, on the ports above this base.
cluster_base=3310
if [ "$port" != 3306 ]; then
  cluster_base=""
  for b in $(seq 43000 50 44950); do
    free=1
    for o in 1 2 3 11 12 13 21 22 23 31 32 33; do
      mariadb_port_open 127.0.0.1 $((b + o)) && { free=0; break; }
    done
    [ $free -eq 1 ] && { cluster_base=$b; break; }
  done
fi
cleanup() {
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  [ -d "$sandbox/cluster" ] && bash "$top/scripts/cluster.sh" stop "$sandbox/cluster" "$cluster_base"
  mariadb_stop "$sandbox/db"
  [ -n "${GRIDORA_KEEP_SANDBOX:-}" ] && { echo "[test] sandbox kept: $sandbox"; return; }
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
step "starting MariaDB on 127.0.0.1:$port"
# The server runs with NO_BACKSLASH_ESCAPES on, so every test also proves
# that the programs switch it off for their own sessions.
mariadb_start "$sandbox/db" "$port" "$pw" \
  --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION,NO_BACKSLASH_ESCAPES \
  --max-connections=500 --innodb-buffer-pool-size=256M || { echo "[test] FAILED: test server" >&2; exit 1; }
mariadb_client "$sandbox/db" "$pw" -e "CREATE DATABASE test DEFAULT CHARACTER SET utf8mb4" \
  || { echo "[test] FAILED: creating schema test" >&2; exit 1; }

step "starting Xvfb"
exec 5<> <(:)
# 96 dots per inch, as on most desktops (Xvfb would report 100).
Xvfb -displayfd 5 -dpi 96 -screen 0 1024x768x24 -nolisten tcp >"$sandbox/xvfb.log" 2>&1 &
xpid=$!
disp=""
read -r -t 20 disp <&5 || true
exec 5<&-
if [ -z "$disp" ]; then echo "[test] FAILED: Xvfb did not start" >&2; cat "$sandbox/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$disp"
openbox --sm-disable >"$sandbox/wm.log" 2>&1 &
wmpid=$!
# The window tests need the window manager at work before the first window
# opens: wait until it announces itself on the root window.
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wmpid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "[test] FAILED: the window manager did not start" >&2; cat "$sandbox/wm.log" >&2; exit 1
fi

mkdir -p "$sandbox/config/gridora" "$sandbox/home"
chmod 700 "$sandbox/config/gridora"
printf '[connection]\npassword=%s\n' "$pw" >"$sandbox/config/gridora/gridora.conf"
chmod 600 "$sandbox/config/gridora/gridora.conf"

export XDG_CONFIG_HOME="$sandbox/config"
# The file choosers note recently used files under the data folder.
export XDG_DATA_HOME="$sandbox/data"
mkdir -p "$XDG_DATA_HOME"
export GRIDORA_TEST_URL="tcp://127.0.0.1:$port"
export GRIDORA_TEST_PORT="$port"
export GRIDORA_TEST_USER=root
export GRIDORA_TEST_PASSWORD="$pw"
export GRIDORA_TEST_SANDBOX="$sandbox"
export GRIDORA_SOURCE_DIR="$top"
export GRIDORA_CLUSTER_DIR="$sandbox/cluster"
export GRIDORA_CLUSTER_BASE="$cluster_base"
export GRIDORA_CLUSTER_PASSWORD="$pw"
export GRIDORA_SCREENSHOT_DIR="$build/screenshots"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export NO_AT_BRIDGE=1
# Leaks, globals defined twice (ODR) and the first undefined behaviour all
# end a program with a report.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=2"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

if ! why=$(bash "$top/scripts/cluster.sh" check "$sandbox/cluster" "${cluster_base:-0}"); then
  step "the cluster tests will skip: $why"
fi

step "running CTest"
cd "$build"
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
rc=$?
if [ $rc -ne 0 ]; then
  # The end of each failed test's output once more, last, where a reader of
  # a long log looks first.
  failed="$build/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$failed" ]; then
    while IFS=: read -r _ name; do
      echo "[test] the end of the output of $name:"
      awk -v t="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, "Test: ") + 6) == t { on = 1; next }
        on && /^<end of output>/ { exit }
        on { print }' Testing/Temporary/LastTest.log | tail -n 25 | sed 's/^/    /'
    done <"$failed"
  fi
  echo "[test] FAILED: some tests failed (see above)" >&2
fi
exit $rc
