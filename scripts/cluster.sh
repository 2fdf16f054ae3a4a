#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback, for the tests.
#
# Usage: scripts/cluster.sh COMMAND DIR BASE_PORT [NODE]
#   check          exit 0 when galera-4, rsync and the state transfer scripts
#                  are there; otherwise say what is missing and exit 77
#   ensure         start every node that does not run and wait until all
#                  three are synced; the first call builds the cluster
#   start-node N   start node N (1 to 3) and wait until it is synced
#   stop-node N    stop node N cleanly
#   stop           stop every node
# Faults, one at a time (the soak's nemesis), each undone by heal:
#   faults         exit 0 when cut and isolate can be made here (nftables in
#                  a network namespace of the test's own); otherwise say why
#                  and exit 77
#   kill-node N    kill node N at once (SIGKILL), as a crash would
#   pause-node N   stop node N's process (SIGSTOP): it answers nobody
#   cut-node N     drop every packet of node N's cluster link: it leaves the
#                  cluster but still answers its clients
#   isolate-node N drop its client port's packets as well
#   heal           undo every fault (restart a killed node, continue a
#                  stopped one, drop the rules) and wait until all three
#                  nodes are synced in one primary component
#
# Node N answers clients on 127.0.0.1, port BASE_PORT+N; its cluster link
# has an address of its own, 127.0.1.N: the group on BASE_PORT+10+N,
# incremental transfers on BASE_PORT+20+N and full state transfers (rsync)
# on BASE_PORT+30+N (Galera binds its own connections to that address, so
# that a rule on the address cuts the node off). Root's password is taken
# from GRIDORA_CLUSTER_PASSWORD. Node 1 is made first; nodes 2 and 3 start
# from a copy of its data directory, so joining needs only an incremental
# transfer. Every node writes each commit to its log before answering
# (innodb_flush_log_at_trx_commit=1; the binary log is off).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/server.sh"

PROVIDER=/usr/lib/galera/libgalera_smm.so
SST_DIR=/usr/local/lib/gridora/wsrep-sst

say() { echo "[cluster] $*" >&2; }

cmd=${1:-}
dir=${2:-}
base=${3:-}
if [ -z "$cmd" ] || [ -z "$dir" ] || [ -z "$base" ]; then
  sed -n '4,28p' "$0" >&2
  exit 2
fi
pw=${GRIDORA_CLUSTER_PASSWORD:-}

sql_port() { echo $((base + $1)); }
group_port() { echo $((base + 10 + $1)); }
# The address of node N's cluster link: the group, state transfers.
link_addr() { echo "127.0.1.$1"; }
ist_port() { echo $((base + 20 + $1)); }
sst_port() { echo $((base + 30 + $1)); }
node_dir() { echo "$dir/node$1"; }

missing_parts() {
  local m=()
  [ -f "$PROVIDER" ] || m+=("galera-4 ($PROVIDER)")
  command -v rsync >/dev/null 2>&1 || m+=("rsync")
  [ -x "$SST_DIR/wsrep_sst_rsync" ] && [ -x "$SST_DIR/wsrep_sst_common" ] \
    || m+=("wsrep_sst_rsync and wsrep_sst_common in $SST_DIR")
  echo "${m[*]}"
}

# The state transfer scripts run from a directory of the cluster's own. As
# root, rsync's daemon would write as nobody: the configuration the joiner
# generates gets the user and group that own the data directory.
prepare_scripts() {
  mkdir -p "$dir/bin"
  cp "$SST_DIR/wsrep_sst_common" "$dir/bin/"
  sed 's/^use chroot = no$/use chroot = no\nuid = '"$(id -u)"'\ngid = '"$(id -g)"'/' \
    "$SST_DIR/wsrep_sst_rsync" >"$dir/bin/wsrep_sst_rsync"
  chmod 755 "$dir/bin/wsrep_sst_rsync" "$dir/bin/wsrep_sst_common"
  grep -q '^uid = ' "$dir/bin/wsrep_sst_rsync" || { say "FAILED: cannot adapt wsrep_sst_rsync"; return 1; }
}

# The process id of node N's server, from its start (the server writes its
# own pid file only once it has joined).
node_pid() {
  local pid
  pid=$(cat "$(node_dir "$1")/server.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ] || return 1
  # A killed server that nobody has reaped yet runs no more.
  [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)" != Z ] && echo "$pid"
}

node_running() { node_pid "$1" >/dev/null; }

# stop_node N: stops node N cleanly, killing it only when it takes too long.
stop_node() {
  local pid i
  pid=$(node_pid "$1") || return 0
  # (A paused node is continued first, or it could not end.)
  kill -CONT "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  say "node $1 did not stop in 30 s: killed"
  kill -9 "$pid" 2>/dev/null || true
}

# launch_node N [--wsrep-new-cluster]: starts node N in the background.
launch_node() {
  local n=$1; shift
  local d gcomm="" i
  d=$(node_dir "$n")
  for i in 1 2 3; do gcomm+="${gcomm:+,}$(link_addr "$i"):$(group_port "$i")"; done
  local userarg=()
  [ "$(id -u)" -eq 0 ] && userarg=(--user=root)
  # A node that stops answering is left out of the cluster after about
  # 5 s (Galera's own timeouts); with GRIDORA_CLUSTER_FAST_EVICTION=1
  # (scripts/soak.sh) after 2 s, so that the faults of a long soak follow
  # each other fast.
  local timeouts=""
  if [ "${GRIDORA_CLUSTER_FAST_EVICTION:-}" = 1 ]; then
    timeouts="evs.keepalive_period=PT0.3S;evs.inactive_check_period=PT0.3S"
    timeouts+=";evs.suspect_timeout=PT1S;evs.inactive_timeout=PT2S;evs.install_timeout=PT2S"
  fi
  rm -f "$d/mysqld.pid"
  # Temporary files in a directory of the node's own: a starting server
  # deletes every "#sql" file in its temporary directory, and would take
  # them from under another server sharing it.
  mkdir -p "$d/tmp"
  TMPDIR="$d/tmp" PATH="$dir/bin:$PATH" setsid mariadbd --no-defaults --datadir="$d/data" \
    --tmpdir="$d/tmp" "${userarg[@]}" \
    --bind-address=127.0.0.1 --port="$(sql_port "$n")" --socket="$d/mysqld.sock" \
    --pid-file="$d/mysqld.pid" --log-error="$d/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --skip-name-resolve \
    --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION,NO_BACKSLASH_ESCAPES \
    --max-connections=200 --innodb-buffer-pool-size=64M --innodb-log-file-size=48M \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --innodb-flush-log-at-trx-commit=1 \
    --wsrep-on=ON --wsrep-provider="$PROVIDER" --wsrep-cluster-name=gridora_test \
    --wsrep-cluster-address="gcomm://$gcomm" --wsrep-node-name="node$n" \
    --wsrep-node-address="$(link_addr "$n"):$(group_port "$n")" \
    --wsrep-node-incoming-address="127.0.0.1:$(sql_port "$n")" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://$(link_addr "$n"):$(group_port "$n");ist.recv_addr=$(link_addr "$n"):$(ist_port "$n");gcache.size=32M${timeouts:+;$timeouts}" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="$(link_addr "$n"):$(sst_port "$n")" \
    "$@" </dev/null >/dev/null 2>&1 9>&- &
  echo $! >"$d/server.pid"
}

node_query() {
  mariadb_client "$(node_dir "$1")" "$pw" -N -B -e "$2" 2>/dev/null
}

# wait_synced N: waits until node N answers and says it is synced and ready.
wait_synced() {
  local n=$1 d i state
  d=$(node_dir "$n")
  for i in $(seq 1 600); do
    if [ -S "$d/mysqld.sock" ]; then
      state=$(node_query "$n" "SELECT CONCAT(
          (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='WSREP_LOCAL_STATE_COMMENT'), '/',
          (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='WSREP_READY'))")
      [ "$state" = "Synced/ON" ] && return 0
    fi
    # (Just launched, the process may not be the server yet.)
    [ $i -lt 30 ] || node_running "$n" || break
    sleep 0.1
  done
  say "FAILED: node $n is not synced on 127.0.0.1:$(sql_port "$n"), see $d/error.log"
  tail -n 15 "$d/error.log" >&2 2>/dev/null || true
  return 1
}

# The first start: node 1 makes a new cluster and gets the password and the
# schema test; stopped cleanly, its data directory is copied for 2 and 3.
build_cluster() {
  local n1
  n1=$(node_dir 1)
  mkdir -p "$n1"
  chmod 700 "$n1" "$dir"
  local userarg=()
  [ "$(id -u)" -eq 0 ] && userarg=(--user=root)
  mkdir -p "$n1/tmp"
  if ! TMPDIR="$n1/tmp" mariadb-install-db --no-defaults --datadir="$n1/data" --tmpdir="$n1/tmp" \
      "${userarg[@]}" \
      --auth-root-authentication-method=normal --skip-test-db >"$n1/install.log" 2>&1; then
    say "FAILED: mariadb-install-db, see $n1/install.log"
    return 1
  fi
  launch_node 1 --wsrep-new-cluster
  local q h i
  q="ALTER USER 'root'@'localhost' IDENTIFIED BY '$pw';"
  for h in 127.0.0.1 ::1; do
    q+="CREATE OR REPLACE USER 'root'@'$h' IDENTIFIED BY '$pw';"
    q+="GRANT ALL PRIVILEGES ON *.* TO 'root'@'$h' WITH GRANT OPTION;"
  done
  q+="DELETE FROM mysql.global_priv WHERE User='' OR Host NOT IN ('localhost','127.0.0.1','::1');"
  q+="FLUSH PRIVILEGES;"
  q+="CREATE DATABASE test DEFAULT CHARACTER SET utf8mb4;"
  # The node answers before it is ready for statements.
  local ready=""
  for i in $(seq 1 300); do
    ready=$(mariadb --no-defaults --user=root --socket="$n1/mysqld.sock" -N -B \
      -e "SHOW GLOBAL STATUS LIKE 'wsrep_ready'" 2>/dev/null | cut -f2)
    [ "$ready" = ON ] && break
    [ $i -gt 30 ] && ! node_running 1 && break
    sleep 0.1
  done
  if [ "$ready" != ON ] ||
      ! mariadb --no-defaults --user=root --socket="$n1/mysqld.sock" -e "$q"; then
    say "FAILED: preparing node 1, see $n1/error.log"
    tail -n 15 "$n1/error.log" >&2 2>/dev/null || true
    return 1
  fi
  stop_node 1
  if ! grep -q '^safe_to_bootstrap: 1' "$n1/data/grastate.dat" 2>/dev/null; then
    say "FAILED: node 1 did not stop cleanly, see $n1/error.log"
    return 1
  fi
  for i in 2 3; do
    local d
    d=$(node_dir "$i")
    mkdir -p "$d"
    chmod 700 "$d"
    cp -a "$n1/data" "$d/"
    sed -i 's/^safe_to_bootstrap: 1/safe_to_bootstrap: 0/' "$d/data/grastate.dat"
  done
  touch "$dir/built"
}

# Starts the nodes that do not run. With none running, the node that
# stopped last (the one safe to start from) makes the cluster again.
ensure() {
  local n first="" todo=()
  if [ ! -f "$dir/built" ]; then
    # A build that failed half-way is started again from nothing.
    for n in 1 2 3; do stop_node "$n"; done
    rm -rf "$(node_dir 1)" "$(node_dir 2)" "$(node_dir 3)"
    build_cluster || return 1
  fi
  for n in 1 2 3; do
    node_running "$n" && first=running
  done
  if [ -z "$first" ]; then
    for n in 1 2 3; do
      if grep -q '^safe_to_bootstrap: 1' "$(node_dir "$n")/data/grastate.dat" 2>/dev/null; then
        first=$n
        break
      fi
    done
    if [ -z "$first" ]; then
      first=1
      sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$(node_dir 1)/data/grastate.dat"
    fi
    launch_node "$first" --wsrep-new-cluster
    wait_synced "$first" || return 1
  fi
  for n in 1 2 3; do
    if ! node_running "$n"; then
      launch_node "$n"
      todo+=("$n")
    fi
  done
  for n in "${todo[@]}"; do
    wait_synced "$n" || return 1
  done
  for n in 1 2 3; do
    wait_synced "$n" || return 1
  done
}

# The rules of the faults live in a table of their own, named after the
# cluster's ports, in the network namespace of the caller: only in one the
# test made itself (scripts/test-env.sh runs in one), never in the
# machine's own.
nft_table() { echo "gridora_cluster_$base"; }

fault_problem() {
  if ! command -v nft >/dev/null 2>&1; then
    echo "nftables is not installed (scripts/deps.sh installs it)"
  elif [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net 2>/dev/null)" ]; then
    echo "not in a network namespace of the test's own (run under unshare -n)"
  elif ! nft list tables >/dev/null 2>&1; then
    echo "nft cannot be used here (not root?)"
  fi
}

# drop_rules N [sql]: drops node N's cluster link, and its client port too.
drop_rules() {
  local n=$1 t a
  t=$(nft_table)
  a=$(link_addr "$n")
  nft add table inet "$t" || return 1
  nft add chain inet "$t" out '{ type filter hook output priority 0; policy accept; }' || return 1
  nft add rule inet "$t" out ip saddr "$a" drop || return 1
  nft add rule inet "$t" out ip daddr "$a" drop || return 1
  if [ "${2:-}" = sql ]; then
    nft add rule inet "$t" out tcp dport "$(sql_port "$n")" drop || return 1
    nft add rule inet "$t" out tcp sport "$(sql_port "$n")" drop || return 1
  fi
}

node_status() {
  node_query "$1" "SELECT CONCAT(
      (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='WSREP_LOCAL_STATE_COMMENT'), '/',
      (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='WSREP_CLUSTER_STATUS'), '/',
      (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='WSREP_CLUSTER_SIZE'))"
}

# Waits (at most 120 s) until every node is synced in a primary component
# of three.
wait_whole() {
  local i n ok
  for i in $(seq 1 1200); do
    ok=yes
    for n in 1 2 3; do
      [ "$(node_status "$n")" = "Synced/Primary/3" ] || { ok=""; break; }
    done
    [ -n "$ok" ] && return 0
    sleep 0.1
  done
  for n in 1 2 3; do say "node $n: $(node_status "$n")"; done
  say "FAILED: the cluster is not whole again"
  return 1
}

heal() {
  local n pid
  nft delete table inet "$(nft_table)" 2>/dev/null || true
  for n in 1 2 3; do
    pid=$(node_pid "$n") && kill -CONT "$pid" 2>/dev/null
  done
  ensure || return 1
  wait_whole
}

case "$cmd" in
faults)
  m=$(fault_problem)
  if [ -n "$m" ]; then
    echo "$m"
    exit 77
  fi
  exit 0
  ;;
kill-node)
  pid=$(node_pid "${4:?node number}") && kill -KILL "$pid"
  ;;
pause-node)
  pid=$(node_pid "${4:?node number}") && kill -STOP "$pid"
  ;;
cut-node | isolate-node)
  m=$(fault_problem)
  [ -z "$m" ] || { say "$m"; exit 77; }
  drop_rules "${4:?node number}" $([ "$cmd" = isolate-node ] && echo sql) || exit 1
  ;;
heal)
  exec 9>"$dir/lock"
  flock 9
  prepare_scripts || exit 1
  heal || exit 1
  ;;
check)
  m=$(missing_parts)
  if [ -n "$m" ]; then
    echo "missing: $m (scripts/deps.sh installs them)"
    exit 77
  fi
  exit 0
  ;;
ensure | start-node)
  m=$(missing_parts)
  if [ -n "$m" ]; then
    echo "missing: $m (scripts/deps.sh installs them)"
    exit 77
  fi
  mkdir -p "$dir"
  exec 9>"$dir/lock"
  flock 9
  prepare_scripts || exit 1
  if [ "$cmd" = ensure ] || [ ! -f "$dir/built" ]; then
    ensure || exit 1
  else
    n=${4:?node number}
    if ! node_running "$n"; then
      any=""
      for i in 1 2 3; do node_running "$i" && any=yes; done
      if [ -n "$any" ]; then
        launch_node "$n"
      else
        sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$(node_dir "$n")/data/grastate.dat"
        launch_node "$n" --wsrep-new-cluster
      fi
      wait_synced "$n" || exit 1
    fi
  fi
  ;;
stop-node)
  stop_node "${4:?node number}"
  ;;
stop)
  for n in 1 2 3; do
    stop_node "$n" &
  done
  wait
  ;;
*)
  say "unknown command $cmd"
  exit 2
  ;;
esac
