#!/usr/bin/env bash
# Builds the tool and the benchmark, then flashes 1 MiB and 8 MiB images on the virtual board, with
# an instant board and with one that holds every byte for its time on the line, and prints the
# table; then the read-back passes (--verify and --read, 1 MiB and 8 MiB) on the line-rate board.
# Takes some 40 minutes: the 8 MiB line-rate runs need 51 s of line time each, and reading 8 MiB
# back some 12 minutes.
# Then the erase: plain and --quick, 256 KiB, 1 MiB and 8 MiB, on a chip that takes a datasheet's
# typical erase times (some 6 minutes more); then --update over the previous build, the same build
# and another game against --quick, the plain run and --compare, and the writing of a padded
# 256 KiB image with --quick (some 8 minutes more).
#   scripts/bench.sh [RUNS] [PROGRAM-TIME-US] [PASS-RUNS] [ERASE-RUNS] [UPDATE-RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target ws-flasher flash-bench >/dev/null
build/default/bench/flash-bench "$root/build/default/ws-flasher" "${1:-3}" "${2:-0}" "${3:-1}" "${4:-1}" "${5:-${4:-1}}"
