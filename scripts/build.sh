#!/usr/bin/env bash
# Configures and builds out of source in build/ (or $ZELU_BUILD_DIR): everything, or
# with ZELU_BUILD_TESTING=OFF only what is shipped (no tests, benchmarks or GoogleTest).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELU_BUILD_DIR:-$here/build}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ZELU_BUILD_TYPE:-RelWithDebInfo}" -DZELU_WERROR="$werror" \
  -DBUILD_TESTING="${ZELU_BUILD_TESTING:-ON}"
cmake --build "$build" -j "${ZELU_JOBS:-$(nproc)}"
