#!/usr/bin/env bash
# Shell functions to run a private MariaDB server. Meant to be sourced.

# mariadb_port_open HOST PORT: true when something accepts TCP connections there.
mariadb_port_open() {
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null
}

# mariadb_free_port: prints a TCP port on 127.0.0.1 that nothing listens on.
mariadb_free_port() {
  local p
  for p in $(seq 33060 33160); do
    if ! mariadb_port_open 127.0.0.1 "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

# mariadb_client DATADIR PASSWORD [ARGS...]: runs the command-line client as
# root over the server's socket; the password travels in a private file, not
# on the command line.
mariadb_client() {
  local dir=$1 pw=$2; shift 2
  local cnf
  cnf=$(mktemp "$dir/client.XXXXXX.cnf")
  chmod 600 "$cnf"
  printf '[client]\nuser=root\npassword="%s"\nsocket=%s\n' "$pw" "$dir/mysqld.sock" >"$cnf"
  local rc=0
  mariadb --defaults-extra-file="$cnf" "$@" || rc=$?
  rm -f "$cnf"
  return $rc
}

# mariadb_start DATADIR PORT PASSWORD [EXTRA SERVER OPTIONS...]
# Initialises DATADIR on first use (root gets PASSWORD), starts the server
# bound to 127.0.0.1:PORT in the background and waits until it answers.
mariadb_start() {
  local dir=$1 port=$2 pw=$3; shift 3
  local fresh=0
  mkdir -p "$dir/tmp"
  chmod 700 "$dir"
  # Temporary files go to a directory of the server's own: a starting server
  # (the installer's too) deletes every "#sql" file in its temporary
  # directory, and would take them from under any other server sharing it.
  local tmp="$dir/tmp"
  local userarg=()
  [ "$(id -u)" -eq 0 ] && userarg=(--user=root)
  # Fresh until root has its password: a start that failed after the
  # installer (its port taken, say) leaves a data directory still without it.
  [ -f "$dir/root-pending" ] && fresh=1
  if [ ! -d "$dir/data/mysql" ]; then
    fresh=1
    : >"$dir/root-pending"
    if ! TMPDIR="$tmp" mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$tmp" "${userarg[@]}" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
      echo "[server] FAILED: mariadb-install-db, see $dir/install.log" >&2
      grep -i error "$dir/install.log" | head -n 5 >&2 || true
      return 1
    fi
  fi
  local logsize
  logsize=$(stat -c %s "$dir/error.log" 2>/dev/null || echo 0)
  TMPDIR="$tmp" setsid mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$tmp" "${userarg[@]}" \
    --bind-address=127.0.0.1 --port="$port" --socket="$dir/mysqld.sock" \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-name-resolve "$@" </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 1 300); do
    if [ -S "$dir/mysqld.sock" ] && mariadb_port_open 127.0.0.1 "$port"; then
      break
    fi
    # A server that gave up (its port taken, say) will not open it.
    tail -c +$((logsize + 1)) "$dir/error.log" 2>/dev/null | grep -q '\[ERROR\] Aborting' && break
    sleep 0.1
  done
  if ! mariadb_port_open 127.0.0.1 "$port"; then
    echo "[server] FAILED: MariaDB did not start on 127.0.0.1:$port, see $dir/error.log" >&2
    tail -n 5 "$dir/error.log" >&2 || true
    return 1
  fi
  if [ $fresh -eq 1 ]; then
    # A fresh data directory has a root without password: give it one, and
    # let root log in over TCP from the loopback addresses too.
    local q h
    q="ALTER USER 'root'@'localhost' IDENTIFIED BY '$pw';"
    for h in 127.0.0.1 ::1; do
      q+="CREATE OR REPLACE USER 'root'@'$h' IDENTIFIED BY '$pw';"
      q+="GRANT ALL PRIVILEGES ON *.* TO 'root'@'$h' WITH GRANT OPTION;"
    done
    # No other account without a password stays behind.
    for h in $(mariadb --no-defaults --user=root --socket="$dir/mysqld.sock" -N -B -e \
        "SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user WHERE Host NOT IN ('localhost','127.0.0.1','::1') OR User=''"); do
      q+="DROP USER $h;"
    done
    if ! mariadb --no-defaults --user=root --socket="$dir/mysqld.sock" -e "$q"; then
      echo "[server] FAILED: could not set the root password" >&2
      return 1
    fi
    rm -f "$dir/root-pending"
  fi
}

# mariadb_stop DATADIR: stops the server started on DATADIR, if it runs.
mariadb_stop() {
  local dir=$1 pid
  [ -f "$dir/mysqld.pid" ] || return 0
  pid=$(cat "$dir/mysqld.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# The sample schema: created only where it does not exist yet.
mariadb_sample_schema() {
  local dir=$1 pw=$2 sql=$3
  mariadb_client "$dir" "$pw" <"$sql"
}
