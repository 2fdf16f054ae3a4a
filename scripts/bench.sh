#!/usr/bin/env bash
# Benchmarks Gridora's loads and saves against the mariadb command-line
# client doing the same work, in one run, on a private server, and prints
# the table. Usage: scripts/bench.sh [N ...]   (default 1000 10000 100000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "[bench] $*" >&2; }
fail() { echo "[bench] FAILED: $*" >&2; exit 1; }

step "checking packages"
bash "$top/scripts/deps.sh" >&2 || fail "installing packages"
build="$top/build-bench"
step "Release build in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDORA_TESTS=OFF -DGRIDORA_BENCH=ON \
  >/dev/null || fail "cmake configure"
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >/dev/null || fail "build"

if unshare -n true 2>/dev/null; then
  exec unshare -n bash "$top/scripts/bench-env.sh" "$build" 3306 "$@"
fi
. "$top/scripts/server.sh"
port=$(mariadb_free_port) || fail "no free port"
exec bash "$top/scripts/bench-env.sh" "$build" "$port" "$@"
