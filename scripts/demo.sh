#!/usr/bin/env bash
# Builds ws-flasher and the virtual board, flashes a sample ROM onto the board from end to end, and
# compares the flash the board ends with against the image. No hardware is needed.
#   scripts/demo.sh [SIZE]    SIZE in bytes, 1 MiB by default, at most 8388608
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1048576}

# A build of its own, without the tests, so that the demo needs no GoogleTest.
cd "$root"
cmake --preset demo >/dev/null
cmake --build build/demo -j4 --target ws-flasher korvane-sim korvane-image >/dev/null
bin=$root/build/demo

work=$(mktemp -d)
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ports"

"$bin/sim/korvane-image" sample "$work/sample.ws" "$size"
"$bin/sim/korvane-sim" --link "$work/ports/COM3" --dump "$work/flash.bin" >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$work/ports/COM3" ] && break; sleep 0.05; done

echo "== ws-flasher sample.ws ($size bytes), with the virtual board on COM3"
status=0
(cd "$work" && KORVANE_PORT_DIR="$work/ports" "$bin/ws-flasher" sample.ws </dev/null) || status=$?
echo
echo "== ws-flasher exited with code $status"

kill -TERM "$sim"
wait "$sim" || { echo "the virtual board reported protocol errors"; exit 1; }
sim=
(cd "$work" && "$bin/sim/korvane-image" check flash.bin sample.ws)
exit "$status"
