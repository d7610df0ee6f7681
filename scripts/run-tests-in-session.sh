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
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${ZELU_JOBS:-$(nproc)}" --timeout 900
