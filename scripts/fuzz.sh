#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# SECONDS (default 60) on its corpus in build-fuzz/corpus/NAME, which grows
# from run to run (tests/fuzz/seeds/NAME, when there, adds the first
# inputs). A finding stops the run; the input that caused it is
# saved in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]   (names: analysis text literal)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "[fuzz] $*"; }
fail() { echo "[fuzz] FAILED: $*" >&2; exit 1; }

seconds=${1:-60}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(analysis text literal)
case "$seconds" in ''|*[!0-9]*) fail "SECONDS must be a whole number, not '$seconds'" ;; esac

build="$top/build-fuzz"
step "building the fuzzers with clang in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DGRIDORA_FUZZ=ON -DGRIDORA_TESTS=OFF >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; fail "cmake configure"; }
rm -f "$build.configure.log"
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" -- --no-print-directory \
  >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; fail "build (full log in build-fuzz.log)"; }
rm -f "$build.log"

mkdir -p "$build/findings"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for n in "${names[@]}"; do
  corpus="$build/corpus/$n"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$top/tests/fuzz/seeds/$n" ] && seeds=("$top/tests/fuzz/seeds/$n")
  step "fuzz_$n for $seconds s"
  "$build/bin/fuzz_$n" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$n-" "$corpus" "${seeds[@]}" >"$build/fuzz_$n.log" 2>&1 \
    || { tail -n 40 "$build/fuzz_$n.log" >&2; fail "fuzz_$n found a fault (input in build-fuzz/findings/)"; }
  step "fuzz_$n: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$n.log" | grep -o '[0-9]*$') runs, no finding"
done
