#!/usr/bin/env bash
# Builds the Debian packages and the Windows zip, checks the packages with lintian, installs them
# into a temporary root, and checks that the installed programs answer, their manual pages render
# and the zip holds what a Windows user needs.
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

echo "== lintian, every level down to info, pedantic and experimental tags"
tags=$(lintian -I -E --pedantic build/packages/*.deb 2>&1 | grep -v 'running with root privileges' || true)
if [ -n "$tags" ]; then echo "lintian says: $tags" >&2; exit 1; fi
for program in ws-flasher korvane-sim korvane-image; do
  # Read whole first: grep -q would leave readelf writing into a closed pipe, which pipefail counts.
  binary=$(find "$work/root/usr/bin" -name "$program" -type f)
  dynamic=$(readelf -d "$binary"); segments=$(readelf -l "$binary"); sections=$(readelf -S "$binary")
  symbols=$(readelf -s --wide "$binary")
  grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || { echo "$program is not bound at once" >&2; exit 1; }
  grep -q GNU_RELRO <<<"$segments" || { echo "$program has no RELRO segment" >&2; exit 1; }
  if grep -q '\.comment' <<<"$sections"; then echo "$program keeps a .comment section" >&2; exit 1; fi
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$program has no stack protector" >&2; exit 1; }
done

version=$("$work/root/usr/bin/ws-flasher" --version)
echo "installed ws-flasher --version: $version"
[ "$version" = "ws-flasher $(sed -n 's/^project(ws-flasher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
for option in --help -h; do
  help=$("$work/root/usr/bin/ws-flasher" "$option")
  grep -q "^Usage: ws-flasher \[-p PORT\] \[--trace LOG\] \[--quick|--update\] \[--repeat\]$" <<<"$help"
  ! grep -q '.\{80\}' <<<"$help" || { echo "a line of $option passes 79 columns" >&2; exit 1; }
  [ "$(tail -n 1 <<<"$help")" = "The manual: man ws-flasher." ]
done
[ "$("$work/root/usr/bin/ws-flasher" -V)" = "$version" ]
# The udev rule that gives the logged-in user the board's adapter, and the bash completion.
grep -q 'TAG+="uaccess"' "$work/root/usr/lib/udev/rules.d/70-ws-flasher.rules" || { echo "no udev rule" >&2; exit 1; }
bash tests/packaging/completion_test.sh "$work/root/usr/share/bash-completion/completions/ws-flasher"
[ -x "$work/root/usr/bin/korvane-sim" ] && [ -x "$work/root/usr/bin/korvane-image" ]
# The README beside the package's changelog; the virtual board suggested to its users.
zcat "$work/root/usr/share/doc/ws-flasher/README.md.gz" | grep -q '^# ws-flasher' || { echo "no README in the package" >&2; exit 1; }
dpkg-deb -f build/packages/ws-flasher_*_amd64.deb Suggests | grep -qx 'korvane-sim' || { echo "ws-flasher does not suggest korvane-sim" >&2; exit 1; }
# Each page names the other two.
for page in ws-flasher korvane-sim korvane-image; do
  seealso=$(MANWIDTH=200 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>/dev/null | sed -n '/^SEE ALSO/,$p')
  for other in ws-flasher korvane-sim korvane-image; do
    [ "$other" = "$page" ] || grep -q "$other(1)" <<<"$seealso" || { echo "$page(1) does not point at $other(1)" >&2; exit 1; }
  done
done
for page in korvane-sim korvane-image; do
  other=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>/dev/null)
  grep -q "^NAME" <<<"$other" || { echo "$page(1) does not render" >&2; exit 1; }
  warnings=$(MANWIDTH=80 man -l --warnings "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "$page(1) renders with warnings: $warnings" >&2; exit 1; fi
done
rendered=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/ws-flasher.1.gz" 2>&1)
grep -Eq 'ws-flasher +- +write +a +WonderSwan +ROM +image' <<<"$rendered"
grep -Eq 'COM16 to COM30 +/dev/ttyACM0 to /dev/ttyACM14' <<<"$rendered"
warnings=$(MANWIDTH=80 man -l --warnings "$work/root/usr/share/man/man1/ws-flasher.1.gz" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then echo "the manual page renders with warnings: $warnings" >&2; exit 1; fi
zip=build/packages/ws-flasher-$(sed -n 's/^project(ws-flasher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win64.zip
echo "== $(basename "$zip")"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/$zip")
top=$(ls "$work/zip")
for file in ws-flasher.exe README.txt LICENSE.txt; do
  [ -f "$work/zip/$top/$file" ] || { echo "the zip lacks $file" >&2; exit 1; }
done
grep -q $'\r$' "$work/zip/$top/README.txt" || { echo "README.txt lacks Windows line ends" >&2; exit 1; }
grep -q '^Troubleshooting' "$work/zip/$top/README.txt" || { echo "README.txt lacks its troubleshooting" >&2; exit 1; }
headers=$(x86_64-w64-mingw32-objdump -p "$work/zip/$top/ws-flasher.exe")
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -q "$flag" <<<"$headers" || { echo "ws-flasher.exe lacks $flag" >&2; exit 1; }
done
ls -l "$work/zip/$top"

echo "package test passed: lintian-clean, installed, -h, --help, -V and --version answer, the udev rule and the completion are there, the manual pages render, the zip is whole"
