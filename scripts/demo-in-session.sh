#!/usr/bin/env bash
# The demo, inside the private D-Bus session that run.sh opened: an unlocked keyring of
# its own, the stand-in service with a demo user, and zelu-desktop pointed at it. Every
# setting, manifest, log, keyring and service file lives under <builddir>/demo/, never
# in the user's own folders. The service stops when the program exits.
set -euo pipefail
build="$(cd "${1:?usage: demo-in-session.sh BUILD_DIR}" && pwd)"
demo="$build/demo"
user="demo"
password="demo-pass"
server="$build/tools/testserver/zelu-testserver"
app="$build/src/ui/zelu-desktop"
for program in "$server" "$app"; do
  [ -x "$program" ] || { echo "missing $program: build first (scripts/build.sh)" >&2; exit 1; }
done

# The display stays reachable after HOME and XDG_RUNTIME_DIR move: X11's cookie file
# and a relative Wayland socket name are resolved against the old folders first.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi

mkdir -p "$demo/home" "$demo/config" "$demo/data" "$demo/state" "$demo/runtime" "$demo/service"
chmod 700 "$demo/runtime"
export HOME="$demo/home" XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_STATE_HOME="$demo/state" \
  XDG_RUNTIME_DIR="$demo/runtime"

# The device token goes to this keyring (kept in $XDG_DATA_HOME/keyrings between runs).
eval "$(printf '%s' zelu-demo | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

"$server" --data "$demo/service" --port "${ZELU_DEMO_PORT:-0}" --demo-user "$user" --demo-password "$password" \
  >"$demo/service.out" 2>"$demo/service.err" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 300); do
  grep -qx ready "$demo/service.out" && break
  kill -0 "$service_pid" 2>/dev/null || { echo "zelu-testserver did not start:" >&2; cat "$demo/service.err" >&2; exit 1; }
  sleep 0.1
done
grep -qx ready "$demo/service.out" || { echo "zelu-testserver is not ready" >&2; exit 1; }
url="$(sed -n 's/^url=//p' "$demo/service.out")"
ca="$(sed -n 's/^ca=//p' "$demo/service.out")"

# The program's settings (an ini file): the service address and its CA; everything else
# the program keeps from earlier demo runs.
settings="$XDG_CONFIG_HOME/ZELU/ZELUDesktop.conf"
mkdir -p "$(dirname "$settings")"
touch "$settings"
grep -q '^\[General\]' "$settings" || printf '[General]\n%s' "$(cat "$settings")" >"$settings"
sed -i -e '/^serverURL=/d' -e '/^caBundlePath=/d' "$settings"
escape() { local v="${1//\\/\\\\}"; v="${v//&/\\&}"; printf '%s' "${v//|/\\|}"; }
sed -i -e "s|^\[General\]\$|[General]\ncaBundlePath=$(escape "$ca")\nserverURL=$(escape "$url")|" "$settings"

cat <<INFO

ZELU Desktop demo
  service        $url
  approve at     the page the program opens after "اتصال امن با SSO تیلوران"
                 (${url}pair/approve?code=<the code shown in the window>)
  sign in as     $user / $password
  service CA     $ca  (import it into the browser to open the page without a warning)
  demo files     $demo

INFO

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY/WAYLAND_DISPLAY unset): run this from a desktop session." >&2
  exit 1
fi

# Ctrl-C or a stop of the demo ends the program too; the service follows on exit.
"$app" &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' INT TERM
status=0
wait "$app_pid" || status=$?
wait "$app_pid" 2>/dev/null || true
exit "$status"
