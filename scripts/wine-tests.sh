#!/usr/bin/env bash
# Cross-builds the Windows program and its unit tests, and runs them under wine: the unit tests,
# then end-to-end cases against the virtual board, with the program as the Windows zip holds it.
# Needs mingw-w64 and wine (see .ci/run). With an argument, only the end-to-end cases that match
# it (a GoogleTest filter) run, after the unit tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset windows -DWS_FLASHER_TESTS=ON >/dev/null
cmake --build --preset windows --target ws-flasher unit_tests
cmake --preset default >/dev/null
cmake --build --preset default --target wine_e2e_tests korvane-sim

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all HOME=$work
unset DISPLAY

# The program a Windows user downloads: packed into the zip, taken out of it again.
cpack --config build/windows/CPackConfig.cmake -B "$work/zip" >/dev/null
(cd "$work/zip" && cmake -E tar xf ws-flasher-*-win64.zip)
exe=$(ls "$work"/zip/ws-flasher-*-win64/ws-flasher.exe)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== a fresh wine prefix"
wineboot --init >/dev/null 2>&1
wineserver -w

# Every COM port goes to a link in one directory, where the tests put their boards' links. A port
# left to wine's defaults may point at /dev/ttyS0, which can be the kernel console: none may.
ports=$work/ports
mkdir "$ports"
{
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
  # COM34 too: a port past the table, for KORVANE_PORT.
  for n in $(seq 1 30) 34; do printf '"COM%d"="%s/COM%d"\n' "$n" "$ports" "$n"; done
} > "$work/ports.reg"
wine regedit "$work/ports.reg" >/dev/null 2>&1
wineserver -k
wineserver -w
wine cmd /c exit >/dev/null 2>&1 || true
for n in $(seq 1 30) 34; do
  target=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
  if [ "$target" != "$ports/COM$n" ]; then
    echo "COM$n is mapped to '$target', not to the test directory: refusing to run" >&2
    exit 1
  fi
done
# Any other COM link wine made for a device it found (COM31 for /dev/ttyS0) points at nothing.
for link in "$WINEPREFIX"/dosdevices/com*; do
  [ -L "$link" ] || continue
  case "$(readlink "$link")" in "$ports"/*) continue ;; esac
  ln -sfn "$ports/nothing-$(basename "$link")" "$link"
done
for link in "$WINEPREFIX"/dosdevices/com*; do
  [ -L "$link" ] || continue
  case "$(readlink "$link")" in
    "$ports"/*) ;;
    *) echo "$(basename "$link") leads to '$(readlink "$link")', outside the test directory: refusing to run" >&2; exit 1 ;;
  esac
done

echo "== unit tests under wine (with the zip's program for its resources and headers)"
WS_FLASHER_EXE=$(winepath -w "$exe" 2>/dev/null) wine build/windows/tests/unit_tests.exe </dev/null

echo "== end-to-end cases under wine"
WS_WINE_EXE=$exe WS_WINE_PORT_DIR=$ports build/default/tests/wine_e2e_tests --gtest_filter="${1:-*}"
