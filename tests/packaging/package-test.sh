#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# and checks it as a bench PC would get it: the control fields, the file list,
# that every linked library is covered by Depends, the .desktop entries, and
# that each installed program starts (offscreen) and the installed RM4620
# reads the installed simulator.
#
# Debian's lintian checks the package as a whole and any error fails the test.
#
#   package-test.sh BUILD_DIR CPACK_COMMAND VERSION SANITIZE
set -euo pipefail

build="${1:?build directory}"
cpack="${2:?cpack command}"
version="${3:?project version}"
sanitize="${4:-OFF}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
note() { echo "-- $*"; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/rm4620-package.XXXXXX")"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---- build the package into the scratch directory ----

note "building the package with $cpack"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack did not build the package"
fi
shopt -s nullglob
debs=("$scratch"/out/rm4620_*.deb)
shopt -u nullglob
[ "${#debs[@]}" -eq 1 ] || fail "expected one rm4620_*.deb, found: ${debs[*]:-none}"
deb="${debs[0]}"
note "package: $(basename "$deb")"

# ---- control fields ----

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rm4620 ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>@]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description="$(field Description)"
[[ "$description" == *"RM4620LB"* ]] || fail "Description does not name the bench"
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description has no long text"
# Control-file form: each line of the long text is indented by exactly one
# blank, an empty line is " .", and the summary is not repeated.
if printf '%s\n' "$description" | tail -n +2 | grep -qvE '^ ([^ ].*|\.)$'; then
  fail "Description is not in control-file form: $description"
fi
summary="$(printf '%s\n' "$description" | head -n1)"
printf '%s\n' "$description" | tail -n +2 | grep -qxF " $summary" && fail "Description repeats its summary"

depends="$(field Depends)"
recommends="$(field Recommends)"
note "Depends: $depends"
note "Recommends: $recommends"
# Package names of a relationship field, alternatives included.
names_of() { tr ',|' '\n\n' <<<"$1" | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | sed '/^$/d'; }
mapfile -t depend_names < <(names_of "$depends")
has_dep() {
  local want="$1" name
  for name in "${depend_names[@]}"; do [ "$name" = "$want" ] && return 0; done
  return 1
}
for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 fonts-wqy-zenhei; do
  has_dep "$pkg" || fail "Depends lacks $pkg"
done
for pkg in fonts-wine qt6-qpa-plugins; do
  names_of "$recommends" | grep -qx "$pkg" || fail "Recommends lacks $pkg"
done

# ---- file list ----

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/RM4620
  usr/bin/RM4620U
  usr/bin/rm4620-sim
  usr/share/applications/RM4620.desktop
  usr/share/applications/RM4620U.desktop
  usr/share/icons/hicolor/256x256/apps/rm4620.png
  usr/share/doc/rm4620/docs/guide.md
  usr/share/doc/rm4620/docs/troubleshooting.md
  usr/share/doc/rm4620/docs/packaging.md
  usr/share/doc/rm4620/docs/RM4620.png
  usr/share/doc/rm4620/docs/RM4620U.png
  usr/share/doc/rm4620/docs/trend.png
  usr/share/doc/rm4620/docs/trend-saved.png
  usr/share/doc/rm4620/docs/file-dialog.png
  usr/share/doc/rm4620/docs/diagnostics-stale.png
  usr/share/doc/rm4620/docs/diagnostics-tooltip.png
  usr/share/doc/rm4620/docs/diagnostics-window.png
  usr/share/doc/rm4620/copyright
  usr/share/doc/rm4620/changelog.gz
  usr/share/man/man1/RM4620.1.gz
  usr/share/man/man1/RM4620U.1.gz
  usr/share/man/man1/rm4620-sim.1.gz
)
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done
for program in RM4620 RM4620U rm4620-sim; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Everything lives under /usr; no headers, static libraries or build paths.
strays="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$strays" ] || fail "files outside /usr: $strays"
strays="$(cd "$root/usr" && find . \( -name '*.h' -o -name '*.a' -o -name '*.cmake' \) -print)"
[ -z "$strays" ] || fail "development files in the package: $strays"
# The documents are the bench's (operators, maintenance, installing), not the
# developers', and every link and picture between them resolves as installed.
for developers in README.md docs/architecture.md docs/performance.md; do
  [ ! -e "$root/usr/share/doc/rm4620/$developers" ] ||
    fail "the package holds the developers' $developers"
done
links="$(/usr/bin/python3 "$(dirname "$0")/../../scripts/check-links" "$root/usr/share/doc/rm4620")" ||
  fail "links of the installed documents do not resolve: $links"
file -b "$root/usr/share/icons/hicolor/256x256/apps/rm4620.png" | grep -q '^PNG image data, 256 x 256' ||
  fail "the icon is not a 256x256 PNG"

# Each manual page is the program's own help: every option is in it.
for page in RM4620 RM4620U; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q -- 'auto\\-refresh' ||
    fail "the manual page of $page does not describe --auto-refresh"
done
zcat "$root/usr/share/man/man1/rm4620-sim.1.gz" | grep -q -- 'fault\\-rate' ||
  fail "the manual page of rm4620-sim does not describe --fault-rate"

# ---- lintian ----

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
note "lintian $(basename "$deb")"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"

# ---- the installed binaries stand on their own ----

for program in RM4620 RM4620U rm4620-sim; do
  binary="$root/usr/bin/$program"
  if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$build"; then
    fail "$program still looks for libraries in the build tree"
  fi
  # Every library it is linked against must come from a package in Depends.
  while read -r soname; do
    path="$(ldd "$binary" | awk -v so="$soname" '$1 == so && $2 == "=>" { print $3 }')"
    [ -n "$path" ] && [ -e "$path" ] || fail "$program: $soname is not found on this system"
    owner=""
    for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
      owner="$(dpkg-query -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1)" || true
      [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "$program: no Debian package owns $path"
    has_dep "$owner" || fail "$program needs $soname from $owner, which Depends does not list"
  done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# ---- desktop entries ----

for program in RM4620 RM4620U; do
  entry="$root/usr/share/applications/$program.desktop"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "$program.desktop is not a valid desktop entry"
  fi
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  [ -x "$root/usr/bin/$exec_name" ] || fail "$program.desktop runs '$exec_name', which is not installed"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [ -f "$root/usr/share/icons/hicolor/256x256/apps/$icon.png" ] ||
    fail "$program.desktop shows icon '$icon', which is not installed"
done

# ---- the installed programs start ----

if [ "$sanitize" = ON ]; then
  note "sanitizer build: the programs run with the sanitizer runtime of this machine"
fi
export QT_QPA_PLATFORM=offscreen
for program in RM4620 RM4620U; do
  out="$("$root/usr/bin/$program" --version)" || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
  out="$(RM4620_EXIT_AFTER_FIRST_PAINT=1 timeout 60 "$root/usr/bin/$program" 2>"$scratch/$program.err")" || {
    cat "$scratch/$program.err" >&2
    fail "$program did not start and paint its window"
  }
  [[ "$out" == first-paint-ms* ]] || fail "$program printed '$out' instead of its first paint"
  note "$program started and painted its window ($out)"
done

sim="$root/usr/bin/rm4620-sim"
"$sim" --help | grep -q '^Usage: rm4620-sim' || fail "rm4620-sim --help printed no usage"

# The installed RM4620 against the installed simulator: connect, refresh
# automatically, and record until one full poll cycle is in the file (the
# header, the line naming the bench and program, a row).
line="$scratch/line"
record="$scratch/readings.csv"
"$sim" --link "$line" >"$scratch/sim.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do
  [ -L "$line" ] && break
  sleep 0.1
done
[ -L "$line" ] || { cat "$scratch/sim.log" >&2; fail "the simulator made no line"; }
"$root/usr/bin/RM4620" --port "$line" --connect --auto-refresh --record "$record" \
  >"$scratch/RM4620-run.log" 2>&1 &
program_pid=$!
started+=("$program_pid")
for _ in $(seq 300); do
  [ -f "$record" ] && [ "$(wc -l <"$record")" -ge 3 ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
[ -f "$record" ] && [ "$(wc -l <"$record")" -ge 3 ] || {
  cat "$scratch/RM4620-run.log" "$scratch/sim.log" >&2
  fail "the installed RM4620 recorded no poll cycle from the installed simulator"
}
# The DC reading of the recorded cycle is a number the simulator sent.
udc="$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "lbl_UDC") c = i; next }
                NR == 3 { print $c }' "$record")"
[[ "$udc" =~ ^-?[0-9]+\.[0-9]$ ]] || fail "recorded DC reading '$udc' is not a reading"
note "the installed RM4620 read the installed simulator (DC $udc V)"

echo "package test passed: $(basename "$deb")"
