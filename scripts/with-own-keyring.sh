#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session holding an
# unlocked throwaway gnome-keyring, both gone when the command ends, never the user's
# keyring. ctest starts every test that keeps the device token in the Secret Service
# through this (tests/CMakeLists.txt), so those tests can run side by side; by hand:
#   scripts/with-own-keyring.sh build/tests/app/app_pairing_test --gtest_filter='*Cancel*'
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  # Listing a test binary's tests (at build time) needs no keyring.
  for arg in "$@"; do [ "$arg" = --gtest_list_tests ] && exec "$@"; done
  home="$(mktemp -d "${TMPDIR:-/tmp}/zelu-keyring.XXXXXX")"
  trap 'rm -rf "$home"' EXIT
  # Set before the bus starts, so that anything the bus itself would start lives here too.
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" --inside "$@" || status=$?
  exit "$status"
fi
shift

# The daemon outlives this script until the bus goes, so it must not keep open what
# this script inherited (a lock held by whoever runs the tests, ctest's pipes).
start_keyring() {
  local fd
  for fd in /proc/self/fd/*; do
    fd="${fd##*/}"
    [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null || true
  done
  echo -n zelu-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
}
(start_keyring)

# The daemon claims its bus name a moment after --unlock returns, and makes its default
# collection a moment after that. Asking before then would make D-Bus start a second
# daemon, or find a locked keyring; so wait (generously: the machine may be busy) until
# the default collection answers that it is unlocked.
bus_call() { dbus-send --session --print-reply "$@" 2>/dev/null; }
unlocked() {
  bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q "boolean true" &&
    bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
      org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked |
    grep -q "boolean false"
}
deadline=$((SECONDS + 60))
until unlocked; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "with-own-keyring: the throwaway keyring did not come up unlocked on its bus" >&2
    exit 1
  fi
  sleep 0.05
done

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$@"
