#!/usr/bin/env bash
# Builds the packages the way a packager does, with scripts/package.sh (only what is
# shipped, with Debian's build flags), and holds them to lintian: no error and no
# warning, and none of the hardening or stripping notes either. The package build tree
# (some hundreds of MB) is removed afterwards; its flags do not depend on where the
# script runs, so a compiler cache serves the next run.
set -euo pipefail
source="$1"
build="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed (scripts/deps.sh installs it)"
  exit 77
fi
work="$build/lintian-package"
rm -rf "$work/packages" "$work/build"
mkdir -p "$work"
ZELU_PACKAGE_BUILD_DIR="$work/build" ZELU_PACKAGE_DIR="$work/packages" "$source/scripts/package.sh" \
  >"$work/package.log" 2>&1 || { tail -40 "$work/package.log" >&2; fail "scripts/package.sh"; }

# Only what is shipped was built: no test, no benchmark, no GoogleTest.
[ ! -e "$work/build/tests" ] && [ ! -e "$work/build/bench" ] || fail "the package build built tests or benchmarks"
! grep -q '^GTest_DIR:' "$work/build/CMakeCache.txt" || fail "the package build looked for GoogleTest"

debs=("$work"/packages/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected two packages, found: ${debs[*]}"
# --fail-on covers errors and warnings; the notes below lintian only shows as information.
lintian --tag-display-limit 0 --display-info --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
cat "$work/lintian.log"
! grep -E '^[IWE]: .*(hardening-no-|binary-has-unneeded-section|no-manual-page|unstripped)' "$work/lintian.log" ||
  fail "lintian notes of hardening, stripping or manual pages"
rm -rf "$work/build"
echo "lintian: clean"
