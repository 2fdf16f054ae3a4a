#!/usr/bin/env bash
# Runs the cluster soak (tests/test_cluster_soak.cpp) for longer than the
# test command does, RUNS times, each with SECONDS of faults, and keeps
# each run's figures and history.
#
# Usage: scripts/soak.sh SECONDS [RUNS [BUILD_DIR]]
# The figures go to soak-report.txt and the histories to
# soak-report.txt.history in the build directory (appended, one run after
# another). Its cluster leaves a node that stops answering out after 2 s
# (GRIDORA_CLUSTER_FAST_EVICTION, see scripts/cluster.sh), so that the
# faults follow each other faster. The build directory must hold a build of the tests (see
# doc/testing.md); each run has a network namespace, server, display and
# cluster of its own, as the test command's.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?seconds of faults}
runs=${2:-1}
build=$(cd "${3:-$top/build-test}" && pwd) || exit 2
report="$build/soak-report.txt"
if ! unshare -n true 2>/dev/null; then
  echo "[soak] the soak needs a network namespace of its own (unshare -n), as root" >&2
  exit 77
fi
status=0
for run in $(seq 1 "$runs"); do
  # (The display and server of the run before have gone by then.)
  [ "$run" -eq 1 ] || sleep 5
  echo "[soak] run $run of $runs: $seconds s of faults"
  GRIDORA_SOAK_SECONDS=$seconds GRIDORA_SOAK_REPORT=$report GRIDORA_CLUSTER_FAST_EVICTION=1 \
    unshare -n bash "$top/scripts/test-env.sh" "$build" 3306 -R 'ClusterGuiSoak' \
    --timeout $((seconds * 3 + 600)) --output-on-failure || status=1
done
echo "[soak] figures: $report"
tail -n "$runs" "$report" 2>/dev/null
exit $status
