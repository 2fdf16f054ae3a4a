#!/usr/bin/env bash
# Runs Gridora's whole test suite: installs what is missing, makes a clean
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
# checks the formatting, runs every test through CTest against a throwaway
# MariaDB server and a private X display, both stopped at the end, and runs
# each fuzzer a few seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "[test] $*"; }
fail() { echo "[test] FAILED: $*" >&2; exit 1; }

step "checking packages"
bash "$top/scripts/deps.sh" || fail "installing packages"

step "checking the code format"
bash "$top/scripts/format.sh" --check || fail "code format (run scripts/format.sh to fix)"

build="$top/build-test"
step "clean build with sanitizers in $build"
rm -rf "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGRIDORA_SANITIZE=ON -DGRIDORA_WERROR=ON \
  >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; fail "cmake configure"; }
rm -f "$build.configure.log"
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >"$top/build-test.log" 2>&1 \
  || { tail -n 60 "$top/build-test.log" >&2; fail "build (full log in build-test.log)"; }
rm -f "$top/build-test.log"

step "fuzzing each target a few seconds"
bash "$top/scripts/fuzz.sh" 3 || fail "fuzzing (see above)"

# The suite's server and programs run in a network namespace of their own,
# so the server can take 127.0.0.1:3306 without touching one the user runs.
if unshare -n true 2>/dev/null; then
  step "running the suite in a private network namespace"
  exec unshare -n bash "$top/scripts/test-env.sh" "$build" 3306 "$@"
else
  . "$top/scripts/server.sh"
  port=$(mariadb_free_port) || fail "no free port for the test server"
  step "network namespaces unavailable: test server on 127.0.0.1:$port"
  exec bash "$top/scripts/test-env.sh" "$build" "$port" "$@"
fi
