#!/usr/bin/env bash
# Builds Gridora and starts one of its programs against a MariaDB server.
# Usage: scripts/run.sh [PROGRAM [ARGS...]]   (PROGRAM defaults to querygrid)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/server.sh"

step() { echo "[run] $*"; }
fail() { echo "[run] FAILED: $*" >&2; exit 1; }

prog=querygrid
if [ $# -gt 0 ]; then prog=$1; shift; fi
case "$prog" in
  querygrid|querygrid-debug|productgrid|productgrid-lite|pricegrid|shoplist-first|shoplist-seed|shoplist-live) ;;
  *) fail "unknown program '$prog' (querygrid, querygrid-debug, productgrid, productgrid-lite, pricegrid, shoplist-first, shoplist-seed, shoplist-live)";;
esac

step "checking packages"
bash "$top/scripts/deps.sh" || fail "installing packages"

build="$top/build"
step "building in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDORA_TESTS=OFF \
  -DGRIDORA_DEMO_DIR= >/dev/null || fail "cmake configure"
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >/dev/null || fail "build (run 'cmake --build $build' to see why)"

config_dir="${XDG_CONFIG_HOME:-$HOME/.config}/gridora"
config="$config_dir/gridora.conf"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/gridora/mariadb"

if mariadb_port_open 127.0.0.1 3306; then
  step "a server answers on 127.0.0.1:3306"
  if [ -f "$data_dir/mysqld.pid" ] && kill -0 "$(cat "$data_dir/mysqld.pid")" 2>/dev/null; then
    step "it is Gridora's private server ($data_dir)"
  else
    step "it is not Gridora's private server: the program uses it as it is, with schema test" \
      "(see README for the sample tables)"
  fi
else
  step "nothing listens on 127.0.0.1:3306: starting Gridora's private server in $data_dir"
  mkdir -p "$config_dir"; chmod 700 "$config_dir"
  pw=""
  if [ -d "$data_dir/data/mysql" ]; then
    [ -f "$config" ] || fail "$data_dir exists but $config with its password is missing"
    pw=$(sed -n 's/^password=//p' "$config" | head -n 1)
  else
    pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
    umask 077
    printf '# Written by Gridora for its private MariaDB server.\n[connection]\npassword=%s\n' "$pw" >"$config"
    chmod 600 "$config"
  fi
  mariadb_start "$data_dir" 3306 "$pw" || fail "starting MariaDB"
  has=$(mariadb_client "$data_dir" "$pw" -N -B -e \
    "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='test' AND table_name='test'") || fail "querying the catalogue"
  mariadb_client "$data_dir" "$pw" -e "CREATE DATABASE IF NOT EXISTS test DEFAULT CHARACTER SET utf8mb4" || fail "creating schema test"
  if [ "$has" = "0" ]; then
    step "creating sample table test.test"
    mariadb_client "$data_dir" "$pw" test <"$top/data/sample_test.sql" || fail "creating test.test"
  fi
  has=$(mariadb_client "$data_dir" "$pw" -N -B -e \
    "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='test' AND table_name='products'") || fail "querying the catalogue"
  if [ "$has" = "0" ]; then
    step "creating sample table test.products"
    mariadb_client "$data_dir" "$pw" test <"$top/data/sample_products.sql" || fail "creating test.products"
  fi
  step "the server keeps running for the next start (stop it with: kill \$(cat $data_dir/mysqld.pid))"
fi

step "starting $prog $*"
exec "$build/bin/$prog" "$@"
