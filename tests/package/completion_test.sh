#!/usr/bin/env bash
# The bash completion of zelu: what it offers at each point of a command line, with a
# stub `zelu` on PATH standing in for `zelu folders --json`; then, typed into an
# interactive bash, how names with spaces and folders come out; and with the real
# `zelu` (second argument), that asking it for binding ids writes nothing to the log.
set -euo pipefail
script="$1"
real_zelu="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/bin" "$work/cwd/Docs" "$work/cwd/Dance" "$work/cwd/My Photos"
cat >"$work/bin/zelu" <<'STUB'
#!/bin/sh
[ "$*" = "folders --json" ] && echo '{"bindings":[{"id":"3F2A-1","localPath":"/x","shareID":"s"},{"id":"9C-2"}]}'
STUB
chmod +x "$work/bin/zelu"
saved_path="$PATH"
export PATH="$work/bin:$PATH"
cd "$work/cwd"
# shellcheck source=/dev/null
source "$script"

offers() {  # offers "expected words" word...  (the last word is the one being completed)
  local expected="$1"; shift
  COMP_WORDS=(zelu "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMPREPLY=()
  _zelu 2>/dev/null || true  # compopt only works under readline; the status means nothing here
  local got; got="$(printf '%s|' "${COMPREPLY[@]}" | tr '|' '\n' | LC_ALL=C sort | paste -sd' ')"
  [ "$got" = "$expected" ] || fail "zelu $*: got '$got', expected '$expected'"
}
offers "folders" fo
offers "disconnect" di
offers "--verbose --version" --ver
offers "--help --json --token-file --verbose add allow-deletions disable enable rebind remove" folders ""
offers "3F2A-1" folders remove 3F
offers "9C-2" --verbose folders enable 9
offers "Dance Docs" folders add D
offers "My Photos" folders add My   # one word, space and all
offers "Docs" folders disable Do
offers "--once" sync --o
offers "--device-name" pair --server https://x/ --dev
offers "--json" status --j
offers "--token-file" folders add --tok
offers "sync" help sy
offers "add" help folders a
complete -p zelu | grep -q -- '-F _zelu' || fail "not registered for zelu"

# Typed into an interactive bash: readline quotes the name and ends a folder in "/".
if command -v python3 >/dev/null; then
  typed() { python3 "$here/type_into_bash.py" "$work/cwd" "$script" "$1"; }
  [ "$(typed 'zelu folders add My')" = 'zelu folders add My\ Photos/' ] || fail "spaces: $(typed 'zelu folders add My')"
  [ "$(typed 'zelu folders add Da')" = 'zelu folders add Dance/' ] || fail "folder: $(typed 'zelu folders add Da')"
else
  echo "SKIP: python3 is missing, so completion is not tried in an interactive bash"
fi

# The real client: binding ids come from the settings alone, and nothing is logged.
if [ -n "$real_zelu" ]; then
  export PATH="$(dirname "$real_zelu"):$saved_path"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_STATE_HOME="$work/home/state"
  mkdir -p "$HOME"
  [ "$(_zelu_binding_ids)" = "" ] || fail "binding ids of an empty settings file"
  [ ! -e "$XDG_STATE_HOME/zelu/zelu.log" ] || fail "completion wrote the log: $(cat "$XDG_STATE_HOME/zelu/zelu.log")"
fi
echo "completion: ok"
