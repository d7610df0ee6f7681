#!/usr/bin/env bash
# Builds the Debian packages: installs what is missing, builds only what is shipped
# (no tests, benchmarks or GoogleTest) with Debian's build flags in build/package (or
# $ZELU_PACKAGE_BUILD_DIR), and runs CPack. The packages land in build/packages/ (or
# $ZELU_PACKAGE_DIR):
#   zelu-desktop_<version>_<arch>.deb     zelu-desktop and zelu, with the menu entry,
#                                         icons, AppStream data, systemd user unit, bash
#                                         completion and manual pages
#   zelu-testserver_<version>_<arch>.deb  the stand-in service, for development
# Install with: sudo apt install ./build/packages/zelu-desktop_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
build="${ZELU_PACKAGE_BUILD_DIR:-$here/build/package}"
packages="${ZELU_PACKAGE_DIR:-$here/build/packages}"

# The distribution's flags, every hardening feature included (fortified functions,
# stack protector, read-only relocations bound at start, PIE); CMake has no CPPFLAGS,
# so the preprocessor's go with the compiler's. They are read when the tree is first
# configured.
# From the source folder, so that the file prefix map (and with it the compiler cache's
# key) is the same wherever the script is called from.
cd "$here"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

ZELU_BUILD_DIR="$build" ZELU_BUILD_TESTING=OFF "$here/scripts/build.sh"
cpack --config "$build/CPackConfig.cmake" -B "$packages"
ls -1 "$packages"/*.deb
