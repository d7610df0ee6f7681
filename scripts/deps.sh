#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev libutf8proc-dev libsecret-1-dev
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libcpp-httplib-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth fonts-farsiweb curl
  librsvg2-bin desktop-file-utils appstream dpkg-dev scdoc lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
