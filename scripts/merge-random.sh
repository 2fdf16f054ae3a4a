#!/usr/bin/env bash
# The longer run of the random merge tests (tests/test_qg_merge_random.cpp,
# tests/test_pg_merge_random.cpp): ROUNDS rounds (default 5000) of each,
# from SEED (default 29001), in the sanitizer build of build-test/, against
# the private server of the test command. A failing round prints its seed;
# it runs again alone with: scripts/merge-random.sh 1 THAT-SEED.
# KNOWN=1 also answers the questions whose outcome a known fault spoils
# (see the disabled test in tests/test_qg_merge_random.cpp).
# Usage: scripts/merge-random.sh [ROUNDS] [SEED]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "[merge] $*"; }
fail() { echo "[merge] FAILED: $*" >&2; exit 1; }

rounds=${1:-5000}
seed=${2:-29001}
case "$rounds$seed" in ''|*[!0-9]*) fail "ROUNDS and SEED must be whole numbers" ;; esac

build="$top/build-test"
step "building the sanitizer build in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGRIDORA_SANITIZE=ON -DGRIDORA_WERROR=ON \
  >/dev/null || fail "cmake configure"
cmake --build "$build" -j4 -- --no-print-directory >/dev/null || fail "build"

export GRIDORA_MERGE_ROUNDS=$rounds GRIDORA_MERGE_SEED=$seed
[ "${KNOWN:-}" = 1 ] && export GRIDORA_MERGE_KNOWN_FAULTS=1
filter="MergeRandom.SavesNextToAnotherClient"
# About 50 rounds a second: CTest's limit grows with the rounds.
timeout=$((120 + rounds / 20))
step "running $filter, $rounds rounds from seed $seed"
if unshare -n true 2>/dev/null; then
  exec unshare -n bash "$top/scripts/test-env.sh" "$build" 3306 -R "$filter" \
    --output-on-failure --timeout "$timeout"
fi
. "$top/scripts/server.sh"
port=$(mariadb_free_port) || fail "no free port"
exec bash "$top/scripts/test-env.sh" "$build" "$port" -R "$filter" --output-on-failure \
  --timeout "$timeout"
