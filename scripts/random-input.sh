#!/usr/bin/env bash
# The longer run of the random-input test (tests/test_random_input.cpp):
# each program gets SECONDS (default 300) of random keys, clicks, typing,
# dialogs and pastes from SEED (default 31), in the sanitizer build of
# build-test/, against the private server and display of the test command.
# Each run's actions are in build-test/random/PROGRAM-SEED.txt; one of them
# is done again with GRIDORA_RANDOM_REPLAY=FILE scripts/random-input.sh.
# Usage: scripts/random-input.sh [SECONDS] [SEED] [PROGRAM-REGEX]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "[random] $*"; }
fail() { echo "[random] FAILED: $*" >&2; exit 1; }

seconds=${1:-300}
seed=${2:-31}
only=${3:-}
case "$seconds$seed" in ''|*[!0-9]*) fail "SECONDS and SEED must be whole numbers" ;; esac
# CTest gives each test 600 s, which the program's start and end share.
[ "$seconds" -le 540 ] || fail "SECONDS must be at most 540"

build="$top/build-test"
step "building the sanitizer build in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGRIDORA_SANITIZE=ON -DGRIDORA_WERROR=ON \
  >/dev/null || fail "cmake configure"
cmake --build "$build" -j4 -- --no-print-directory >/dev/null || fail "build"

export GRIDORA_RANDOM_SECONDS=$seconds GRIDORA_RANDOM_SEED=$seed
filter="SerialRandomInput.*${only}"
step "running $filter for $seconds s each, seed $seed"
if unshare -n true 2>/dev/null; then
  exec unshare -n bash "$top/scripts/test-env.sh" "$build" 3306 -R "$filter"
fi
. "$top/scripts/server.sh"
port=$(mariadb_free_port) || fail "no free port"
exec bash "$top/scripts/test-env.sh" "$build" "$port" -R "$filter"
