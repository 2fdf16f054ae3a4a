#!/usr/bin/env bash
# Starts the benchmark's server and display, runs the drivers, prints the table.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/server.sh"
build=$(cd "$1" && pwd) port=$2; shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
[ "$port" = 3306 ] && ip link set lo up 2>/dev/null

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/gridora-bench.XXXXXX")
xpid=""
proxies=()
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  local p
  for p in "${proxies[@]}"; do kill "$p" 2>/dev/null; done
  mariadb_stop "$sandbox/db"
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
echo "[bench] starting MariaDB on 127.0.0.1:$port" >&2
mariadb_start "$sandbox/db" "$port" "$pw" --innodb-buffer-pool-size=512M \
  || { echo "[bench] FAILED: server" >&2; exit 1; }
# start_display: a fresh Xvfb display for the next driver (the one before
# is stopped), in DISPLAY.
start_display() {
  [ -n "$xpid" ] && { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
  xpid=""
  exec 5<> <(:)
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >>"$sandbox/xvfb.log" 2>&1 &
  xpid=$!
  local disp=""
  read -r -t 20 disp <&5 || true
  exec 5<&-
  [ -n "$disp" ] || return 1
  export DISPLAY=":$disp"
}
start_display || { echo "[bench] FAILED: Xvfb" >&2; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1

# start_proxy RTT_US: starts the delaying proxy in front of the server, half
# the round trip each way, on a free loopback port, which it leaves in
# proxy_port.
proxy_port=""
start_proxy() {
  local p
  p=$(mariadb_free_port) || return 1
  [ "$port" = 3306 ] && p=$((3307 + ${#proxies[@]}))
  "$build/bin/bench_delay_proxy" "$p" "$port" "$1" >"$sandbox/proxy-$p.log" 2>&1 &
  proxies+=($!)
  local i
  for i in $(seq 1 100); do
    if grep -q ready "$sandbox/proxy-$p.log" 2>/dev/null; then
      proxy_port=$p
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# GRIDORA_BENCH_RTT_US: a round trip put between every driver (and the
# client) and the server, for all lines; default none. The drivers measure
# the actions once more through a counting proxy of their own at
# GRIDORA_BENCH_FAR_RTT_US (default 1000, 0 for none), querygrid's and the
# product editors' at GRIDORA_BENCH_FAR_ROWS rows (default 10,000).
rtt=${GRIDORA_BENCH_RTT_US:-0}
far_rtt=${GRIDORA_BENCH_FAR_RTT_US:-1000}
url="tcp://127.0.0.1:$port"
if [ "$rtt" -gt 0 ]; then
  start_proxy "$rtt" || { echo "[bench] FAILED: proxy" >&2; exit 1; }
  url="tcp://127.0.0.1:$proxy_port"
  echo "[bench] a $rtt us round trip to the server, through 127.0.0.1:$proxy_port" >&2
fi
export GRIDORA_BENCH_FAR_RTT_US="$far_rtt"
export GRIDORA_BENCH_URL="$url" GRIDORA_BENCH_USER=root GRIDORA_BENCH_PASSWORD="$pw"
export GRIDORA_BENCH_SCRATCH="$sandbox"
export GRIDORA_BENCH_RESULTS="$sandbox/results.txt"
: >"$GRIDORA_BENCH_RESULTS"

# For a profiler: GRIDORA_BENCH_COMMAND runs in this environment instead of
# the drivers, e.g. "valgrind --tool=callgrind BUILD/bin/bench_querygrid
# --profile-load 100000"; GRIDORA_BENCH_DRIVERS picks some of the drivers.
if [ -n "${GRIDORA_BENCH_COMMAND:-}" ]; then
  bash -c "$GRIDORA_BENCH_COMMAND"
  exit $?
fi

# timing_line WHAT N OURS REF: a line of the result table from two files
# of seconds, one a line: the fastest and the median of each and the ratio
# of the medians (as the drivers' lines, the ratio to three places).
timing_line() {
  local a b
  a=$(sort -g "$3" | awk '{ t[NR] = $1 } END { printf "%.4f %.4f", t[1], t[int(NR / 2) + 1] }')
  b=$(sort -g "$4" | awk '{ t[NR] = $1 } END { printf "%.4f %.4f", t[1], t[int(NR / 2) + 1] }')
  set -- "$1" "$2" $a $b
  printf '| %-54s | %7d | %11s | %7.4f s | %9.4f s | %7.4f s | %9.4f s | %6.3f |\n' \
    "$1" "$2" "" "$3" "$4" "$5" "$6" "$(awk -v x="$4" -v y="$6" 'BEGIN { print x / y }')"
}

# run_driver BUILD DRIVER ARGS...: one driver in a fresh display, its log
# kept; false when it failed (its last lines told).
run_driver() {
  local b=$1 driver=$2
  shift 2
  start_display || { echo "[bench] FAILED: Xvfb" >&2; exit 1; }
  "$b/bin/$driver" "$@" 2>>"$sandbox/$driver.log" || {
    echo "[bench] FAILED: $driver $* in $b (last lines of its log follow)" >&2
    tail -n 20 "$sandbox/$driver.log" >&2
    return 1
  }
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rc=0
if [ -n "${GRIDORA_BENCH_BEFORE:-}" ]; then
  # GRIDORA_BENCH_BEFORE=BUILD: instead of the drivers' lines, the saves of
  # querygrid and productgrid-lite when nothing changed, by this build and
  # by BUILD (another Release build, of older code, whose drivers take
  # --nothing-changed as these do), turn about: each run
  # GRIDORA_BENCH_BEFORE_SAVES saves (default 5), GRIDORA_BENCH_BEFORE_ROUNDS
  # runs of each build (default 5), in the order ABBA... so that both meet
  # the machine alike. The line's figures are of all the saves of the runs.
  # GRIDORA_BENCH_DRIVERS picks one of the two.
  before=$(cd "$GRIDORA_BENCH_BEFORE" && pwd)
  rounds=${GRIDORA_BENCH_BEFORE_ROUNDS:-5} saves=${GRIDORA_BENCH_BEFORE_SAVES:-5}
  echo "[bench] nothing-changed saves of $build against $before" >&2
  for n in "${sizes[@]}"; do
    for driver in ${GRIDORA_BENCH_DRIVERS:-bench_querygrid bench_productgrid}; do
      : >"$sandbox/now.txt"
      : >"$sandbox/before.txt"
      for r in $(seq 1 "$rounds"); do
        order="now before"
        [ $((r % 2)) -eq 0 ] && order="before now"
        for which in $order; do
          b=$build
          [ "$which" = before ] && b=$before
          run_driver "$b" "$driver" --nothing-changed "$n" "$saves" >>"$sandbox/$which.txt" || rc=1
        done
      done
      what="querygrid save, nothing changed, vs the older build"
      [ "$driver" = bench_productgrid ] && what="productgrid-lite save, nothing changed, vs older build"
      timing_line "$what" "$n" "$sandbox/now.txt" "$sandbox/before.txt" >>"$GRIDORA_BENCH_RESULTS"
    done
  done
else
  for driver in ${GRIDORA_BENCH_DRIVERS:-bench_querygrid bench_productgrid bench_shoplist}; do
    if [ -x "$build/bin/$driver" ]; then
      echo "[bench] running $driver ${sizes[*]}" >&2
      run_driver "$build" "$driver" "${sizes[@]}" >/dev/null || rc=1
    fi
  done
fi

echo
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo); $(mariadbd --version | sed 's/^.*Ver //')"
[ "$rtt" -gt 0 ] && echo "Round trip to the server: $rtt us (delaying proxy on loopback)"
echo
echo "Load average (1, 5, 15 min) before the run: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| what                                                   |       N | round trips |  ours min | ours median |   ref min |  ref median |  ratio |"
echo "|--------------------------------------------------------|--------:|------------:|----------:|------------:|----------:|------------:|-------:|"
cat "$GRIDORA_BENCH_RESULTS"
exit $rc
