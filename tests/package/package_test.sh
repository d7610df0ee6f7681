#!/usr/bin/env bash
# Builds both Debian packages with CPack, checks their file lists and library
# dependencies, unpacks them into a scratch root and runs the programs from there.
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
arch="$(dpkg --print-architecture)"
deb="$work/out/zelu-desktop_${version}_${arch}.deb"
server_deb="$work/out/zelu-testserver_${version}_${arch}.deb"
[ -f "$deb" ] && [ -f "$server_deb" ] || fail "packages missing: $(ls "$work/out")"

listing() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' | sort; }
listing "$deb" >"$work/files"
expected=(
  /usr/bin/zelu
  /usr/bin/zelu-desktop
  /usr/share/applications/zelu-desktop.desktop
  /usr/share/icons/hicolor/scalable/apps/zelu-desktop.svg
  /usr/share/icons/hicolor/48x48/apps/zelu-desktop.png
  /usr/share/icons/hicolor/256x256/apps/zelu-desktop.png
  /usr/share/metainfo/app.zelu.desktop.metainfo.xml
  /usr/lib/systemd/user/zelu-sync.service
  /usr/share/bash-completion/completions/zelu
  /usr/share/man/man1/zelu.1.gz
  /usr/share/man/man1/zelu-desktop.1.gz
  /usr/share/doc/zelu-desktop/copyright
  /usr/share/doc/zelu-desktop/changelog.gz
)
for file in "${expected[@]}"; do grep -qx "$file" "$work/files" || fail "$file not in the package"; done
# Nothing of the build tree, the tests or the stand-in service comes along.
! grep -E 'testserver|_test|gtest|/include/|\.a$' "$work/files" || fail "unexpected files in the package"
[ "$(listing "$server_deb" | grep '^/usr/bin/')" = /usr/bin/zelu-testserver ] || fail "server package programs"
listing "$server_deb" | grep -qx /usr/share/man/man1/zelu-testserver.1.gz || fail "server package manual page"

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6core6 libqt6widgets6 libcurl4 libsecret-1-0 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = zelu-desktop ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"

root="$work/root"
dpkg -x "$deb" "$root"
dpkg -x "$server_deb" "$root"
[ "$("$root/usr/bin/zelu" --version)" = "zelu $version" ] || fail "zelu --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/zelu-desktop" --version)" = "zelu-desktop $version" ] ||
  fail "zelu-desktop --version"
[ "$("$root/usr/bin/zelu-testserver" --version)" = "zelu-testserver $version" ] || fail "zelu-testserver --version"
"$root/usr/bin/zelu-testserver" --help | grep -q -- '--data DIR' || fail "zelu-testserver --help"
"$root/usr/bin/zelu" --help | grep -q -- 'folders remove ID|PATH' || fail "zelu --help"

entry="$root/usr/share/applications/zelu-desktop.desktop"
grep -qx 'Exec=/usr/bin/zelu-desktop' "$entry" || fail "Exec line: $(grep Exec "$entry")"
grep -qx 'Icon=zelu-desktop' "$entry" || fail "Icon line"
grep -q '^Name\[fa\]=' "$entry" || fail "no Persian name"
grep -qx 'ExecStart=/usr/bin/zelu sync' "$root/usr/lib/systemd/user/zelu-sync.service" || fail "unit ExecStart"
grep -qx 'Restart=on-failure' "$root/usr/lib/systemd/user/zelu-sync.service" || fail "unit Restart"
unit="$root/usr/lib/systemd/user/zelu-sync.service"
# Not restarted after the states only the user can mend (zelu(1), EXIT STATUS).
grep -qx 'RestartPreventExitStatus=2 3 4 6' "$unit" || fail "unit RestartPreventExitStatus"
! grep -qE '^(Wants|After|Requires)=.*network-online' "$unit" || fail "a user manager has no network-online.target"
if command -v systemd-analyze >/dev/null; then
  # The sandbox, measured as an administrator would (exposure 0 to 10; 9.8 unsandboxed).
  mkdir -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user security --offline=yes "$unit" >"$work/security.log" 2>&1 ||
    { cat "$work/security.log" >&2; fail "systemd-analyze security"; }
  exposure="$(sed -n 's/.*Overall exposure level for zelu-sync.service: \([0-9.]*\).*/\1/p' "$work/security.log")"
  [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    { cat "$work/security.log" >&2; fail "unit exposure ${exposure:-unknown}, more than 2.0"; }
fi
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "desktop entry"; fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/app.zelu.desktop.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log" >&2; fail "AppStream metadata"; }
fi
[ "$(file -b --mime-type "$root/usr/share/icons/hicolor/256x256/apps/zelu-desktop.png" 2>/dev/null || echo image/png)" = image/png ] ||
  fail "PNG icon"
echo "packages: $(basename "$deb") $(basename "$server_deb")"
