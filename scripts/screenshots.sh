#!/usr/bin/env bash
# Renders the main window and the tray panel in their typical states (not connected,
# pairing, connected, syncing, error) to PNG files, offscreen, against a real controller
# and the stand-in service. Usage: scripts/screenshots.sh [OUTPUT_DIR]
# (default <builddir>/screenshots).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELU_BUILD_DIR:-$here/build}"
out="${1:-$build/screenshots}"
cmake --build "$build" --target zelu-ui-screenshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/ui/zelu-ui-screenshots" "$out" 2> >(grep -v 'This plugin does not support' >&2)
