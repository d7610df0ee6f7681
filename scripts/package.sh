#!/usr/bin/env bash
# Builds the Debian packages: installs what is missing, builds in build/ (or
# $ZELU_BUILD_DIR) and runs CPack. The packages land in <builddir>/packages/:
#   zelu-desktop_<version>_<arch>.deb     zelu-desktop and zelu, with the menu entry,
#                                         icons, AppStream data, systemd user unit and
#                                         bash completion
#   zelu-testserver_<version>_<arch>.deb  the stand-in service, for development
# Install with: sudo apt install ./build/packages/zelu-desktop_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${ZELU_BUILD_DIR:-$here/build}"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages"
ls -1 "$build"/packages/*.deb
