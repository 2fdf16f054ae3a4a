#!/usr/bin/env bash
# Checks Gridora as a user gets it: a Release build installed into a
# temporary prefix, and the Debian package made from the same build.
# Usage: scripts/check-install.sh tree WORK_DIR
#          builds in WORK_DIR, installs into WORK_DIR/prefix, checks the
#          installed programs, desktop entries and manual pages, builds the
#          package and checks its fields and contents;
#        scripts/check-install.sh about WORK_DIR
#          starts the installed productgrid against the test server and checks
#          that its About box shows the installed logo.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=$1 work=$2
build="$work/build" prefix="$work/prefix"
step() { echo "[install] $*"; }
failures=0
bad() { echo "[install] FAILED: $*" >&2; failures=$((failures + 1)); }
programs=(querygrid querygrid-debug productgrid productgrid-lite pricegrid
          shoplist-first shoplist-seed shoplist-live)

# Runs a program with no display and, where the machine allows, no network,
# so that an answer that needed a server or a window would fail.
isolated=()
if unshare -n true 2>/dev/null; then isolated=(unshare -n)
elif unshare -rn true 2>/dev/null; then isolated=(unshare -rn); fi
run_isolated() { env -u DISPLAY "${isolated[@]}" "$@"; }

check_programs() { # DIR: the bin directory
  local p out rc
  for p in "${programs[@]}"; do
    [ -x "$1/$p" ] || { bad "$1/$p missing"; continue; }
    out=$(run_isolated "$1/$p" --help) rc=$?
    [ $rc -eq 0 ] || bad "$p --help: status $rc"
    case "$(head -n 1 <<<"$out")" in "Usage: $p"*) ;; *) bad "$p --help: first line '$(head -n 1 <<<"$out")'";; esac
    out=$(run_isolated "$1/$p" --version) rc=$?
    [ $rc -eq 0 ] || bad "$p --version: status $rc"
    [ "$(head -n 1 <<<"$out")" = "$p 3.2" ] || bad "$p --version: first line '$(head -n 1 <<<"$out")'"
  done
}

check_tree() {
  step "Release build in $build"
  rm -rf "$work"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDORA_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >"$work.log" 2>&1 \
    && cmake --build "$build" -j"$(nproc)" -- --no-print-directory >>"$work.log" 2>&1 \
    || { tail -n 40 "$work.log" >&2; bad "build"; return; }
  rm -f "$work.log"

  step "cmake --install into $prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null || { bad "cmake --install"; return; }
  local f
  for f in share/gridora/gtk-logo-rgb.gif share/doc/gridora/COPYING \
      share/doc/gridora/README.md share/doc/gridora/doc/layout.md \
      share/icons/hicolor/48x48/apps/gridora.png share/man/man7/gridora.7.gz; do
    [ -f "$prefix/$f" ] || bad "not installed: $f"
  done
  cmp -s "$prefix/share/doc/gridora/COPYING" "$top/COPYING" || bad "COPYING differs"
  check_programs "$prefix/bin"

  step "desktop entries"
  local entries=("$prefix"/share/applications/*.desktop)
  [ ${#entries[@]} -eq 2 ] || bad "expected 2 desktop entries, found ${#entries[@]}"
  for f in "${entries[@]}"; do
    desktop-file-validate "$f" || bad "desktop-file-validate $f"
    grep -qx 'Terminal=true' "$f" || bad "$f: not Terminal=true"
    local exe icon
    exe=$(sed -n 's/^Exec=//p' "$f") icon=$(sed -n 's/^Icon=//p' "$f")
    [ -x "$prefix/bin/$exe" ] || bad "$f: Exec=$exe is not an installed program"
    [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "$f: no icon $icon"
  done

  step "manual pages"
  local pages=("$prefix"/share/man/man*/*.gz) warnings
  [ ${#pages[@]} -eq 9 ] || bad "expected 9 manual pages, found ${#pages[@]}"
  for f in "${pages[@]}"; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$f" 2>&1 >/dev/null)
    [ -z "$warnings" ] || bad "man -l $f: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$f" 2>/dev/null | grep -q '^NAME' || bad "man -l $f shows no NAME"
  done

  step "cpack -G DEB"
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; bad "cpack"; return; }
  local deb
  deb=$(ls "$build"/gridora_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { bad "no gridora_*.deb"; return; }
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  [ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "gridora 3.2" ] \
    || bad "package name and version"
  for f in libgtk2.0-0 libmysqlcppconn libc6 libstdc++6; do
    grep -q "$f" <<<"$depends" || bad "Depends lacks $f: $depends"
  done
  grep -q "mysql-server\|mariadb-server" <<<"$depends" && bad "Depends names a server: $depends"
  grep -q "mysql-server\|mariadb-server" <<<"$recommends" || bad "no server in Recommends: $recommends"
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "${programs[@]/#/./usr/bin/}" ./usr/share/applications/querygrid.desktop \
      ./usr/share/applications/productgrid.desktop ./usr/share/gridora/gtk-logo-rgb.gif \
      ./usr/share/doc/gridora/COPYING ./usr/share/doc/gridora/copyright \
      ./usr/share/man/man7/gridora.7.gz \
      ./usr/share/man/man1/querygrid.1.gz ./usr/share/icons/hicolor/48x48/apps/gridora.png; do
    grep -qx -- "$f" <<<"$listing" || bad "package lacks $f"
  done
  grep -v '^\./usr/' <<<"$listing" | grep -qv '^\./$' && bad "package has files outside /usr"
  dpkg -x "$deb" "$work/unpacked" || bad "dpkg -x"
  check_programs "$work/unpacked/usr/bin"
}

# The installed productgrid, started away from any logo in its working
# directory, shows the installed logo in its About box: the logo's blue
# (#2A6FB0) covers a good part of a 64 by 64 square there.
check_about() {
  local p="$prefix/bin/productgrid"
  [ -x "$p" ] || { bad "$p missing (the tree check runs first)"; return; }
  step "About box of the installed productgrid"
  (cd / && exec "$p" "$GRIDORA_TEST_URL" "$GRIDORA_TEST_USER" "$GRIDORA_TEST_PASSWORD" test) \
    >"$work/about.out" 2>&1 &
  local pid=$! win="" about="" i
  for i in $(seq 1 200); do
    win=$(xdotool search --all --pid "$pid" --onlyvisible --name '^Gridora$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then bad "no main window"; cat "$work/about.out" >&2; kill "$pid"; return; fi
  xdotool windowactivate --sync "$win" key --clearmodifiers ctrl+a 2>/dev/null
  for i in $(seq 1 200); do
    about=$(xdotool search --all --pid "$pid" --onlyvisible --name '^About Gridora$' 2>/dev/null | head -n 1)
    [ -n "$about" ] && break
    sleep 0.1
  done
  if [ -z "$about" ]; then bad "no About box"; kill "$pid"; return; fi
  local blue=0
  for i in $(seq 1 50); do
    import -window "$about" "$work/about.png" 2>/dev/null
    blue=$(convert "$work/about.png" -fill black +opaque '#2A6FB0' -fill white -opaque '#2A6FB0' \
      -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0)
    [ "$blue" -gt 500 ] && break
    sleep 0.1
  done
  [ "$blue" -gt 500 ] || bad "the About box shows no logo ($blue blue pixels, see $work/about.png)"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

case "$mode" in
  tree) check_tree ;;
  about) check_about ;;
  *) echo "usage: $0 tree|about WORK_DIR" >&2; exit 2 ;;
esac
[ $failures -eq 0 ] || { echo "[install] $failures check(s) failed" >&2; exit 1; }
step "all checks passed"
