#!/usr/bin/env bash
# Demo: builds, starts the stand-in service with a demo user, and runs the program
# against it with settings, data and keyring of its own (never the user's).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${ZELU_BUILD_DIR:-$here/build}"
exec dbus-run-session -- "$here/scripts/demo-in-session.sh" "$build"
