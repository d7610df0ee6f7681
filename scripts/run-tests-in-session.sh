#!/usr/bin/env bash
# Runs ctest inside the D-Bus session that test.sh opened, with a throwaway keyring.
set -euo pipefail
build="$1"
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(echo -n zelu-test | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

# The daemon claims its bus name a moment after --unlock returns. A test asking before
# then makes D-Bus start a second daemon on the user's own (locked) keyring, and every
# token test fails asking for a prompt; so wait for the name, then check the default
# collection is this unlocked one.
bus_call() { dbus-send --session --print-reply "$@" 2>/dev/null; }
for _ in $(seq 1 300); do
  bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q "boolean true" && break
  sleep 0.1
done
if ! bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked |
    grep -q "boolean false"; then
  echo "run-tests-in-session: the throwaway keyring did not come up unlocked on the test bus" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${ZELU_JOBS:-$(nproc)}" --timeout 900
