#!/usr/bin/env bash
# The bash completion: options, formats, ports and files, as a user at a prompt gets them.
set -euo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch game.ws "other game.ws"
# shellcheck disable=SC1090
source "$script"
complete_words() {  # the words typed; prints each completion on a line
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _ws_flasher
  printf '%s\n' "${COMPREPLY[@]}"
}
fail() { echo "completion: $*" >&2; exit 1; }
[ "$(complete_words ws-flasher --form)" = "--format" ] || fail "--form does not complete to --format"
[ "$(complete_words ws-flasher --format j)" = "json" ] || fail "--format j does not complete to json"
[ "$(complete_words ws-flasher --format '')" = $'json\ntext' ] || fail "--format does not offer json and text"
complete_words ws-flasher -p COM3 | grep -qx COM3 || fail "-p COM3 is not offered"
complete_words ws-flasher --port COM | grep -qx COM30 || fail "-p does not offer COM30"
[ "$(complete_words ws-flasher --verify g)" = "game.ws" ] || fail "a ROM file is not completed"
complete_words ws-flasher o | grep -qx "other game.ws" || fail "a name with a space is not one completion"
complete_words ws-flasher --q | grep -qx -- "--quick" || fail "--q does not offer --quick"
complete_words ws-flasher --q | grep -qx -- "--quiet" || fail "--q does not offer --quiet"
echo "completion test passed"
