#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The token store tests need a
# Secret Service, so the tests run inside a private D-Bus session with an unlocked
# gnome-keyring of their own (never the user's keyring).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${ZELU_BUILD_DIR:-$here/build}"
exec dbus-run-session -- "$here/scripts/run-tests-in-session.sh" "$build"
