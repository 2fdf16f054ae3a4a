#!/usr/bin/env bash
# Builds Gridora and starts one of its programs against a MariaDB server,
# with a sample table it works on at the first try.
# Usage: scripts/run.sh [PROGRAM [ARGS...]]   (PROGRAM defaults to querygrid)
# GRIDORA_BUILD_DIR names another build directory than build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/server.sh"

step() { echo "[run] $*"; }
fail() { echo "[run] FAILED: $*" >&2; exit 1; }

# The programs and their families (the folder, and the schema of their
# sample on the private server), from the one list of them.
declare -A family_of=()
names=()
while read -r name family _; do
  case "$name" in "" | "#"*) continue ;; esac
  family_of[$name]=$family
  names+=("$name")
done <"$top/programs.list"

prog=querygrid
if [ $# -gt 0 ]; then prog=$1; shift; fi
case "$prog" in
  -h | --help)
    echo "Usage: scripts/run.sh [PROGRAM [ARGS...]]"
    echo "Builds Gridora and starts PROGRAM (default querygrid) with ARGS against a MariaDB"
    echo "server on 127.0.0.1:3306, a private one with a sample per family when none answers."
    echo "Programs: ${names[*]}"
    echo "GRIDORA_BUILD_DIR names the build directory (default build/). See doc/setup.md."
    exit 0
    ;;
esac
[ -n "${family_of[$prog]:-}" ] || fail "unknown program '$prog' ($(IFS=,; echo "${names[*]}" | sed 's/,/, /g'))"

step "checking packages"
bash "$top/scripts/deps.sh" || fail "installing packages"

# Builds with a progress line that updates in place on a terminal (a line
# per quarter otherwise), then says how long it took.
build="${GRIDORA_BUILD_DIR:-$top/build}"
build_log="$build/run-build.log"
step "configuring the build in $build"
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDORA_TESTS=OFF \
  -DGRIDORA_DEMO_DIR= >"$build_log" 2>&1 || { tail -n 30 "$build_log" >&2; fail "cmake configure (log: $build_log)"; }
start=${EPOCHREALTIME/[.,]/}
shown=-1 quarter=0
while IFS= read -r line; do
  echo "$line" >>"$build_log"
  [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
  pct=${BASH_REMATCH[1]}
  [ "$pct" -gt "$shown" ] || continue
  shown=$pct
  if [ -t 1 ]; then
    printf '\r[run] building: %3d%%' "$pct"
  elif [ $((pct / 25)) -gt $quarter ]; then
    quarter=$((pct / 25))
    step "building: $pct%"
  fi
done < <(cmake --build "$build" -j"$(nproc)" -- --no-print-directory 2>&1; echo "[run-status] $?")
[ -t 1 ] && [ "$shown" -ge 0 ] && printf '\n'
status=$(sed -n 's/^\[run-status\] //p' "$build_log" | tail -n 1)
if [ "$status" != 0 ]; then
  grep -v '^\[run-status\]' "$build_log" | grep -B 2 -A 12 -m 3 -i 'error' >&2 || tail -n 30 "$build_log" >&2
  fail "build (full log: $build_log)"
fi
elapsed=$(( ${EPOCHREALTIME/[.,]/} - start ))
step "built in $((elapsed / 1000000)).$(( (elapsed / 100000) % 10 )) s"

config_dir="${XDG_CONFIG_HOME:-$HOME/.config}/gridora"
config="$config_dir/gridora.conf"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/gridora/mariadb"
family=${family_of[$prog]}

# The private configuration: the password of the private server, and for
# each program the schema of its family's sample (key "database" of the
# group named after the program), so that no family's program drops
# another's table. A group that is there already is left as it is.
write_config() {
  local pw=$1 n
  umask 077
  mkdir -p "$config_dir"
  chmod 700 "$config_dir"
  if [ ! -f "$config" ]; then
    printf '# Written by Gridora (scripts/run.sh) for its private MariaDB server.\n[connection]\npassword=%s\n' \
      "$pw" >"$config"
  fi
  for n in "${names[@]}"; do
    grep -qx "\[$n\]" "$config" && continue
    printf '\n# %s works on the sample of its family in schema %s.\n[%s]\ndatabase=%s\n' \
      "$n" "${family_of[$n]}" "$n" "${family_of[$n]}" >>"$config"
  done
  chmod 600 "$config"
}

# The samples: one schema per family, one file per table under
# data/samples/FAMILY/. A table that exists is never touched.
make_samples() {
  local pw=$1 dir f table has
  for dir in "$top/data/samples/"*/; do
    f=$(basename "$dir")
    mariadb_client "$data_dir" "$pw" -e "CREATE DATABASE IF NOT EXISTS \`$f\` DEFAULT CHARACTER SET utf8mb4" \
      || fail "creating schema $f"
    for table in "$dir"*.sql; do
      table=$(basename "$table" .sql)
      has=$(mariadb_client "$data_dir" "$pw" -N -B -e \
        "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='$f' AND table_name='$table'") \
        || fail "querying the catalogue"
      if [ "$has" = 0 ]; then
        mariadb_client "$data_dir" "$pw" --default-character-set=utf8mb4 "$f" <"$dir$table.sql" \
          || fail "creating $f.$table"
      fi
    done
  done
}

# One line on the sample the program works on, as the server has it now.
describe_sample() {
  local pw=$1 table columns rows text="" note=""
  while IFS=$'\t' read -r table columns; do
    rows=$(mariadb_client "$data_dir" "$pw" -N -B -e "SELECT COUNT(*) FROM \`$family\`.\`$table\`") || rows="?"
    text+="${text:+ and }$table ($columns; $rows rows)"
  done < <(mariadb_client "$data_dir" "$pw" -N -B -e "
    SELECT table_name, GROUP_CONCAT(column_name ORDER BY ordinal_position SEPARATOR ', ')
      FROM information_schema.columns WHERE table_schema = '$family'
     GROUP BY table_name ORDER BY table_name DESC")
  case "$prog" in
    shoplist-first | shoplist-seed) note="; $prog re-creates test with its four rows at every start" ;;
    productgrid | productgrid-lite | pricegrid) note="; Save rebuilds test from the grid" ;;
  esac
  step "sample of $prog: ${text:-no table} in schema $family on the private server 127.0.0.1:3306$note"
}

if mariadb_port_open 127.0.0.1 3306; then
  if [ -f "$data_dir/mysqld.pid" ] && kill -0 "$(cat "$data_dir/mysqld.pid")" 2>/dev/null; then
    step "Gridora's private server answers on 127.0.0.1:3306 ($data_dir)"
    [ -f "$config" ] || fail "$data_dir runs but $config with its password is missing"
    pw=$(sed -n 's/^password=//p' "$config" | head -n 1)
    write_config "$pw"
    make_samples "$pw"
    describe_sample "$pw"
  else
    step "a server that is not Gridora's private one answers on 127.0.0.1:3306: the program uses" \
      "it as it is, with your configuration and no sample (see doc/setup.md)"
  fi
else
  step "nothing listens on 127.0.0.1:3306: starting Gridora's private server in $data_dir"
  pw=""
  if [ -d "$data_dir/data/mysql" ]; then
    [ -f "$config" ] || fail "$data_dir exists but $config with its password is missing"
    pw=$(sed -n 's/^password=//p' "$config" | head -n 1)
  else
    # A new server gets a new password, in a configuration of its own; one
    # that was there is kept beside it.
    if [ -f "$config" ]; then
      mv "$config" "$config.before-run"
      step "your $config is now $config.before-run"
    fi
    pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
  fi
  write_config "$pw"
  mariadb_start "$data_dir" 3306 "$pw" || fail "starting MariaDB"
  make_samples "$pw"
  describe_sample "$pw"
  step "the server keeps running for the next start (stop it with: kill \$(cat $data_dir/mysqld.pid))"
fi

step "starting $prog $*"
exec "$build/bin/$prog" "$@"
