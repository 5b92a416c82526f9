#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs;
# every man page renders with man -l and has its sections; the systemd units
# name the programs where they were installed; cpack builds a .deb whose
# dependencies name the shared libraries, whose programs run and on which
# lintian reports nothing.
set -euo pipefail
build="$(dirname "${ORVBBS_BIN:?}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/prefix"
programs=(orvpack listbin ctltovar up21to30 up33to40 up4xto50 orvinstall orvmsg)

cmake --install "$build" --prefix "$prefix" > /dev/null
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "$program not installed"
  "$prefix/bin/$program" --version | grep -qi "$program" || fail "installed $program --version"
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no man page for $program"
  if command -v man > /dev/null; then
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > "$work/page.txt")"
    [ -z "$warnings" ] || fail "man -l $program.1: $warnings"
    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
      grep -q "^$section" "$work/page.txt" || fail "$program.1 has no $section section"
    done
  fi
done
for tool in mksample orvcodec; do
  [ -x "$prefix/bin/$tool" ] || fail "$tool not installed"
  [ -f "$prefix/share/man/man1/$tool.1.gz" ] || fail "no man page for $tool"
done
[ ! -e "$prefix/bin/uidemo" ] || fail "the demonstration uidemo was installed"
[ -f "$prefix/share/doc/orvbbs/README.md" ] || fail "README not installed"
[ -f "$prefix/share/doc/orvbbs/contrib/orvpack.timer" ] || fail "contrib not installed"
for unit in orvpack listbin orvcheck; do
  grep -qx "ExecStart=$prefix/bin/$unit" "$prefix/share/doc/orvbbs/contrib/$unit.service" ||
    fail "$unit.service: $(grep ExecStart "$prefix/share/doc/orvbbs/contrib/$unit.service")"
done
[ ! -e "$prefix/share/doc/orvbbs/contrib/orvpack.service.in" ] || fail "a unit template installed"

# The installed programs do their work.
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless
"$prefix/bin/mksample" "$work/BBS" --conferences 2 --messages 40 --users 3 > /dev/null
(cd "$work/BBS" && "$prefix/bin/orvpack" /R > "$work/out") || fail "installed orvpack failed"
grep -q "^     Total " "$work/out" || fail "installed orvpack printed no totals"
(cd "$work/BBS" && "$prefix/bin/listbin" > /dev/null) || fail "installed listbin failed"
[ -f "$work/BBS/MWORK/FILES.BIN" ] || fail "installed listbin wrote no FILES.BIN"

# The Debian package.
if command -v cpack > /dev/null && command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1) \
    || fail "cpack: $(cat "$work/cpack.log")"
  deb="$(ls "$work"/deb/*.deb)"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for library in libc6 libstdc++6 libncursesw6; do
    grep -q "$library" <<< "$depends" || fail "the package does not depend on $library: $depends"
  done
  dpkg-deb -x "$deb" "$work/root"
  for program in "${programs[@]}"; do
    "$work/root/usr/bin/$program" --version > /dev/null || fail "$program from the package does not run"
    [ -f "$work/root/usr/share/man/man1/$program.1.gz" ] || fail "$program.1 not in the package"
  done
  grep -qx "ExecStart=/usr/bin/orvpack" "$work/root/usr/share/doc/orvbbs/contrib/orvpack.service" ||
    fail "the package's orvpack.service does not start /usr/bin/orvpack"
  # Once per CI run is enough: the sanitizer build's package is the same but for its code.
  if grep -q '^ORVBBS_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "sanitizer build: lintian runs on the Release build's package"
  elif command -v lintian > /dev/null; then
    lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 ||
      fail "lintian: $(cat "$work/lintian.log")"
  else
    echo "lintian not installed: Debian's checks of the .deb are not run"
  fi
else
  echo "cpack or dpkg-dev not installed: the .deb is not tested"
fi
echo "install into a prefix: all checks passed"
