#!/usr/bin/env bash
# Renders the main window and the tray panel in their typical states (not connected,
# pairing, connected, conflict, syncing, transferring, error) to PNG files against a real
# controller and the stand-in service, on a virtual X display (Xvfb) like a desktop's,
# both as tall as the whole form, at the window's real 760 × 760 pixels ("-760") and as it
# fits a 1366 × 768 screen ("-1366x768"),
# under a light and a dark desktop palette (names ending in "-dark").
# Without xvfb-run it renders offscreen. Usage: scripts/screenshots.sh [OUTPUT_DIR]
# (default <builddir>/screenshots).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELU_BUILD_DIR:-$here/build}"
out="${1:-$build/screenshots}"
cmake --build "$build" --target zelu-ui-screenshots >/dev/null
mkdir -p "$out"
shoot() {
  if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/ui/zelu-ui-screenshots" "$out" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$build/tests/ui/zelu-ui-screenshots" "$out" "$@" \
      2> >(grep -v 'This plugin does not support' >&2)
  fi
}
shoot
shoot --dark
