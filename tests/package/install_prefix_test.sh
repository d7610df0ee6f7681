#!/usr/bin/env bash
# `cmake --install` into a prefix chosen at install time (with a space in it): the
# programs, and a menu entry and a unit that run them from there.
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/my apps"

cmake --install "$build" --prefix "$prefix" --component programs >"$work/install.log" || { cat "$work/install.log" >&2; fail install; }
[ "$("$prefix/bin/zelu" --version)" = "zelu $version" ] || fail "installed zelu"
[ ! -e "$prefix/bin/zelu-testserver" ] || fail "the stand-in service belongs to its own component"
entry="$prefix/share/applications/zelu-desktop.desktop"
grep -qxF "Exec=\"$prefix/bin/zelu-desktop\"" "$entry" || fail "Exec line: $(grep '^Exec' "$entry")"
grep -qxF "TryExec=$prefix/bin/zelu-desktop" "$entry" || fail "TryExec line"
grep -qxF "ExecStart=\"$prefix/bin/zelu\" sync" "$prefix/lib/systemd/user/zelu-sync.service" || fail "unit ExecStart"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "desktop entry"; fi
for file in "$prefix/share/applications/zelu-desktop.desktop" "$prefix/lib/systemd/user/zelu-sync.service"; do
  grep -qxF "$file" "$build/install_manifest_programs.txt" || fail "$file not in the install manifest"
done

cmake --install "$build" --prefix "$work/server" --component testserver >/dev/null
[ "$("$work/server/bin/zelu-testserver" --version)" = "zelu-testserver $version" ] || fail "installed stand-in"
[ ! -e "$work/server/bin/zelu" ] || fail "testserver component holds only the stand-in"
