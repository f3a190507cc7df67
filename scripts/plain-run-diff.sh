#!/usr/bin/env bash
# Runs the plain flash run of this tree and of an earlier commit on the same sample ROM against the
# virtual board, and compares what the user and the board see: standard output and error, every
# unit the board received with its rate (its log without the times), and the flash it ends with.
#   scripts/plain-run-diff.sh REV [SIZE] [ARGS...]   (ARGS go before the ROM, in both runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=$1
size=${2:-131072}
shift $(( $# >= 2 ? 2 : 1 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # source dir, build dir
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWS_FLASHER_TESTS=OFF >/dev/null
  cmake --build "$2" -j4 --target ws-flasher korvane-sim korvane-image >/dev/null
}
git -C "$root" worktree add --detach "$work/base-src" "$rev" >/dev/null 2>&1
trap 'git -C "$root" worktree remove --force "$work/base-src" >/dev/null 2>&1; rm -rf "$work"' EXIT
build "$work/base-src" "$work/base"
build "$root" "$work/now"
"$work/now/sim/korvane-image" sample "$work/sample.ws" "$size"

run() {  # build dir, out prefix
  local build=$1 dir=$work/$2
  shift 2
  mkdir -p "$dir/ports"
  cp "$work/sample.ws" "$dir/"
  "$work/$build/sim/korvane-sim" --link "$dir/ports/COM3" --dump "$dir/flash.bin" --log "$dir/board.log" >/dev/null &
  local sim=$!
  for _ in $(seq 100); do [ -e "$dir/ports/COM3" ] && break; sleep 0.05; done
  (cd "$dir" && KORVANE_PORT_DIR="$dir/ports" "$work/$build/ws-flasher" "$@" sample.ws </dev/null >stdout 2>stderr) || true
  kill -TERM "$sim"; wait "$sim" || true
  cut -d' ' -f2- "$dir/board.log" >"$dir/units"
}
run base a "$@"
run now b "$@"
status=0
for f in stdout stderr units flash.bin; do
  if cmp -s "$work/a/$f" "$work/b/$f"; then echo "same: $f"; else echo "DIFFERS: $f"; status=1; diff <(cat -v "$work/a/$f") <(cat -v "$work/b/$f") | head -20 || true; fi
done
exit $status
