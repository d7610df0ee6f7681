#!/usr/bin/env bash
# Fuzzes each decoder for a while with libFuzzer (clang from Debian), in build-fuzz/.
#
#   ./scripts/fuzz.sh                 every target, 180 seconds each
#   ./scripts/fuzz.sh 600 tree_decoder one target, ten minutes
#
# New inputs that reach new code are added to tests/fuzz/corpus/<target>/; commit the
# ones worth keeping (the ordinary build runs the corpus as a test). A crash leaves its
# input as crash-* in the current folder: add it to the corpus once it is fixed.
set -euo pipefail
command -v clang++ >/dev/null || { echo "fuzzing needs clang: sudo apt-get install clang" >&2; exit 1; }
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-180}"
shift || true
build="${ZELU_FUZZ_BUILD_DIR:-$here/build-fuzz}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELU_FUZZ=ON
for target in "${targets[@]}"; do
  cmake --build "$build" -j "${ZELU_JOBS:-$(nproc)}" --target "${target}_fuzz"
done
for target in "${targets[@]}"; do
  echo "== ${target}: ${seconds} s"
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "$here/tests/fuzz/corpus/$target"
done
