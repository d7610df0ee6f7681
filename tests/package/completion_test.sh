#!/usr/bin/env bash
# The bash completion of zelu: what it offers at each point of a command line. A stub
# `zelu` on PATH stands in for `zelu folders --json`.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/bin" "$work/cwd/Docs" "$work/cwd/Dance"
cat >"$work/bin/zelu" <<'STUB'
#!/bin/sh
[ "$*" = "folders --json" ] && echo '{"bindings":[{"id":"3F2A-1","localPath":"/x","shareID":"s"},{"id":"9C-2"}]}'
STUB
chmod +x "$work/bin/zelu"
export PATH="$work/bin:$PATH"
cd "$work/cwd"
# shellcheck source=/dev/null
source "$script"

offers() {  # offers "expected words" word...  (the last word is the one being completed)
  local expected="$1"; shift
  COMP_WORDS=(zelu "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMPREPLY=()
  _zelu || true  # the status of the last compgen is of no meaning here
  local got; got="$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)"
  [ "$got" = "$expected" ] || fail "zelu $*: got '$got', expected '$expected'"
}
offers "folders" fo
offers "disconnect" di
offers "--verbose --version" --ver
offers "--json --token-file --verbose add disable enable remove" folders ""
offers "3F2A-1" folders remove 3F
offers "9C-2" --verbose folders enable 9
offers "Dance Docs" folders add D
offers "Docs" folders disable Do
offers "--once" sync --o
offers "--device-name" pair --server https://x/ --dev
offers "--json" status --j
offers "--token-file" folders add --tok
complete -p zelu | grep -q -- '-F _zelu' || fail "not registered for zelu"
