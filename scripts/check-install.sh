#!/usr/bin/env bash
# Checks Gridora as a user gets it: a Release build installed into a
# temporary prefix, and the Debian package made from the same build.
# Usage: scripts/check-install.sh tree WORK_DIR
#          builds in WORK_DIR, installs into WORK_DIR/prefix, checks the
#          installed programs, the menu entries' start wrapper, desktop
#          entries, AppStream files and manual pages, builds the packages
#          and checks their fields and contents, and runs lintian on them;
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
# The programs, and those with a menu entry, from the one list of them.
programs=() menu_programs=()
while read -r name family menu; do
  case "$name" in "" | "#"*) continue ;; esac
  programs+=("$name")
  [ "$menu" = menu ] && menu_programs+=("$name")
done <"$top/programs.list"
# The desktop and AppStream id of a program (as cmake/Packaging.cmake makes it).
app_id() { echo "org.gridora.${1//-/_}"; }
# The version the build defines, read from its cache once it is configured.
version=""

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
    [ "$(head -n 1 <<<"$out")" = "$p $version" ] || bad "$p --version: first line '$(head -n 1 <<<"$out")'"
    [ "$(run_isolated "$1/$p" -h)" = "$(run_isolated "$1/$p" --help)" ] || bad "$p -h is not --help"
    out=$(run_isolated "$1/$p" -u alice 2>&1) rc=$?
    [ $rc -eq 2 ] && [ "$(tail -n 1 <<<"$out")" = "Try \"$p --help\" for more information." ] \
      || bad "$p -u alice: status $rc, '$out'"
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
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || bad "no project version in $build/CMakeCache.txt"

  step "cmake --install into $prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null || { bad "cmake --install"; return; }
  local f
  for f in share/gridora/gtk-logo-rgb.gif share/doc/gridora/COPYING share/doc/gridora/changelog.gz \
      share/doc/gridora/README.md share/doc/gridora/doc/layout.md \
      share/icons/hicolor/48x48/apps/gridora.png share/man/man7/gridora.7.gz; do
    [ -f "$prefix/$f" ] || bad "not installed: $f"
  done
  cmp -s "$prefix/share/doc/gridora/COPYING" "$top/COPYING" || bad "COPYING differs"
  check_programs "$prefix/bin"

  step "menu entries and AppStream files"
  local entries=("$prefix"/share/applications/*.desktop) metainfo=("$prefix"/share/metainfo/*.xml)
  [ ${#entries[@]} -eq ${#menu_programs[@]} ] \
    || bad "expected ${#menu_programs[@]} desktop entries, found ${#entries[@]}"
  [ ${#metainfo[@]} -eq ${#menu_programs[@]} ] \
    || bad "expected ${#menu_programs[@]} AppStream files, found ${#metainfo[@]}"
  local p id exe icon report
  for p in "${menu_programs[@]}"; do
    id=$(app_id "$p") f="$prefix/share/applications/$(app_id "$p").desktop"
    [ -f "$f" ] || { bad "no desktop entry $f"; continue; }
    desktop-file-validate "$f" || bad "desktop-file-validate $f"
    grep -qx 'Terminal=true' "$f" || bad "$f: not Terminal=true"
    # The entry names the wrapper by the absolute path it has once
    # installed in the configured prefix (/usr).
    exe=$(sed -n 's/^Exec=//p' "$f") icon=$(sed -n 's/^Icon=//p' "$f")
    [ "$exe" = "/usr/lib/gridora/menu-start $p" ] || bad "$f: Exec=$exe"
    [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "$f: no icon $icon"
    f="$prefix/share/metainfo/$id.metainfo.xml"
    [ -f "$f" ] || { bad "no AppStream file $f"; continue; }
    grep -q "<id>$id</id>" "$f" || bad "$f: component id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$f" || bad "$f: launchable"
    grep -q "<release version=\"$version\"" "$f" || bad "$f: no release $version"
    report=$(appstreamcli validate --no-net "$f" 2>&1) || bad "appstreamcli validate $f: $report"
    grep -q '^[EW]:' <<<"$report" && bad "appstreamcli validate $f: $report"
  done
  report=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || bad "appstreamcli validate-tree: $report"
  grep -q '^[EW]:' <<<"$report" && bad "appstreamcli validate-tree: $report"
  check_menu_start "$prefix/lib/gridora/menu-start"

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
  local deb dbgsym
  deb="$build/gridora_${version}_$(dpkg --print-architecture).deb"
  dbgsym="$build/gridora-dbgsym_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || { bad "no $deb"; return; }
  [ -f "$dbgsym" ] || { bad "no $dbgsym"; return; }
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  [ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "gridora $version" ] \
    || bad "package name and version"
  for f in libgtk2.0-0 libmysqlcppconn libc6 libstdc++6; do
    grep -q "$f" <<<"$depends" || bad "Depends lacks $f: $depends"
  done
  grep -q "mysql-server\|mariadb-server" <<<"$depends" && bad "Depends names a server: $depends"
  grep -q "mysql-server\|mariadb-server" <<<"$recommends" || bad "no server in Recommends: $recommends"
  case "$(dpkg-deb -f "$deb" Maintainer)" in *@localhost* | "") bad "maintainer: $(dpkg-deb -f "$deb" Maintainer)" ;; esac
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "${programs[@]/#/./usr/bin/}" ./usr/lib/gridora/menu-start \
      ./usr/share/gridora/gtk-logo-rgb.gif ./usr/share/doc/gridora/copyright \
      ./usr/share/doc/gridora/changelog.gz ./usr/share/lintian/overrides/gridora \
      ./usr/share/man/man7/gridora.7.gz ./usr/share/man/man1/querygrid.1.gz \
      ./usr/share/icons/hicolor/48x48/apps/gridora.png; do
    grep -qx -- "$f" <<<"$listing" || bad "package lacks $f"
  done
  for p in "${menu_programs[@]}"; do
    for f in "./usr/share/applications/$(app_id "$p").desktop" "./usr/share/metainfo/$(app_id "$p").metainfo.xml"; do
      grep -qx -- "$f" <<<"$listing" || bad "package lacks $f"
    done
  done
  grep -v '^\./usr/' <<<"$listing" | grep -qv '^\./$' && bad "package has files outside /usr"
  dpkg -x "$deb" "$work/unpacked" || bad "dpkg -x"
  check_programs "$work/unpacked/usr/bin"
  zcat "$work/unpacked/usr/share/doc/gridora/changelog.gz" | head -n 1 | grep -q "^gridora ($version) " \
    || bad "the changelog's first entry is not for $version"

  # Each optimised program is stripped, and its debugging information is in
  # the debug package under its build id; querygrid-debug keeps its own.
  step "debug symbols"
  [ "$(dpkg-deb -f "$dbgsym" Depends)" = "gridora (= $version)" ] || bad "gridora-dbgsym: Depends"
  dpkg -x "$dbgsym" "$work/unpacked-dbgsym" || bad "dpkg -x $dbgsym"
  local id type
  for p in "${programs[@]}"; do
    f="$work/unpacked/usr/bin/$p" type=$(file -b "$f")
    if [ "$p" = querygrid-debug ]; then
      grep -q 'with debug_info, not stripped' <<<"$type" || bad "$p: $type"
      continue
    fi
    grep -q ', stripped' <<<"$type" || bad "$p is not stripped: $type"
    id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] || { bad "$p: no build id"; continue; }
    f="$work/unpacked-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    file -b "$f" 2>/dev/null | grep -q 'with debug_info' || bad "$p: no debugging information at $f"
  done
  # The hardening flags: BIND_NOW and RELRO, the stack protector and the
  # fortified functions of _FORTIFY_SOURCE in an optimised program.
  f="$work/unpacked/usr/bin/querygrid"
  local dynamic segments symbols
  dynamic=$(readelf -d "$f") segments=$(readelf -l "$f") symbols=$(readelf -W --dyn-syms "$f")
  grep -q 'BIND_NOW' <<<"$dynamic" || bad "querygrid: no BIND_NOW"
  grep -q 'GNU_RELRO' <<<"$segments" || bad "querygrid: no RELRO"
  grep -q '__stack_chk_fail' <<<"$symbols" || bad "querygrid: no stack protector"
  grep -q '__[a-z_]*_chk@' <<<"$symbols" || bad "querygrid: no fortified functions"

  step "lintian"
  local tags
  tags=$(lintian --fail-on error,warning "$deb" "$dbgsym" 2>&1) \
    || bad "lintian: $(grep -v 'running with root privileges' <<<"$tags")"
  grep -q '^[EW]: ' <<<"$tags" && bad "lintian: $(grep '^[EW]: ' <<<"$tags")"
}

# descendants PID: the processes under PID, at any depth.
descendants() {
  local c
  for c in $(ps -o pid= --ppid "$1"); do
    echo "$c"
    descendants "$c"
  done
}

# check_menu_start WRAPPER: the menu entries' wrapper, in a pseudo-terminal
# (script(1)) whose input stays open: after a program that fails (querygrid
# with a server that refuses) it shows its line and waits in a read of the
# terminal until Return; after a clean exit (--version) it ends at once; and
# with an input that is no terminal it never waits.
check_menu_start() {
  local wrapper=$1
  [ -x "$wrapper" ] || { bad "$wrapper missing"; return; }
  step "the menu entries' wrapper in a pseudo-terminal"
  local fifo in out pid i c waiting="" rc
  fifo=$(mktemp -u "$work/menu-start.XXXXXX") out="$work/menu-start.out"
  mkfifo "$fifo" && exec {in}<>"$fifo" && rm -f "$fifo"
  script -qfec "$wrapper querygrid tcp://127.0.0.1:1" /dev/null <&$in >"$out" 2>&1 &
  pid=$!
  # script(1) runs the command through $SHELL -c, which may stay between it
  # and the wrapper (dash does): any process under script may be the one.
  for i in $(seq 1 600); do
    if grep -q 'Press Return to close' "$out"; then
      for c in $(descendants "$pid"); do
        [ "$(cut -d' ' -f1,2 "/proc/$c/syscall" 2>/dev/null)" = "0 0x0" ] && waiting=$c
      done
      [ -n "$waiting" ] && break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local line
  line=$(grep 'Press Return' "$out" | tr -d '\r')
  [ "$line" = 'querygrid failed (exit status 1): see the lines above and "querygrid --help". Press Return to close.' ] \
    || bad "menu-start after a failure: '$line'"
  [ -n "$waiting" ] || bad "menu-start does not wait for Return after a failure: $(cat "$out")"
  printf '\r' >&$in
  for i in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then bad "menu-start still runs after Return"; kill "$pid"; fi
  wait "$pid"; rc=$?
  [ $rc -eq 1 ] || bad "menu-start after a failure: status $rc"

  timeout 30 script -qfec "$wrapper querygrid --version" /dev/null <&$in >"$out" 2>&1; rc=$?
  [ $rc -eq 0 ] || bad "menu-start after a clean exit: status $rc (124: it waited): $(cat "$out")"
  grep -q 'Press Return' "$out" && bad "menu-start asks for Return after a clean exit"
  exec {in}>&-

  out=$(timeout 30 "$wrapper" querygrid tcp://127.0.0.1:1 </dev/null 2>&1); rc=$?
  [ $rc -eq 1 ] || bad "menu-start with no terminal: status $rc"
  grep -q 'Press Return' <<<"$out" && bad "menu-start with no terminal asks for Return"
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
