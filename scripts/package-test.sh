#!/usr/bin/env bash
# Builds the Debian packages, installs them into a temporary root, and checks that the installed
# program answers and its manual page renders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rm -rf build/packages
cmake --workflow --preset package >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for package in build/packages/*.deb; do
  echo "== $(basename "$package")"
  dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Depends\): /  \1: /p'
  dpkg-deb -x "$package" "$work/root"
done

version=$("$work/root/usr/bin/ws-flasher" --version)
echo "installed ws-flasher --version: $version"
[ "$version" = "ws-flasher $(sed -n 's/^project(ws-flasher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
help=$("$work/root/usr/bin/ws-flasher" --help)
grep -q "^Usage: ws-flasher ROM-FILE" <<<"$help"
[ -x "$work/root/usr/bin/korvane-sim" ] && [ -x "$work/root/usr/bin/korvane-image" ]
rendered=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/ws-flasher.1" 2>&1)
grep -Eq 'ws-flasher +- +write +a +WonderSwan +ROM +image' <<<"$rendered"
grep -Eq 'COM16 to COM30 +/dev/ttyACM0 to /dev/ttyACM14' <<<"$rendered"
if grep -q 'warning' <<<"$rendered"; then echo "the manual page renders with warnings" >&2; exit 1; fi
echo "package test passed: installed, --version and --help answer, man -l renders the page"
