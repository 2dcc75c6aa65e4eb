#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when they are all there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev
  zlib1g-dev libcrypt-dev
  qt6-base-dev libx11-dev
  xvfb jwm x11-utils xdotool imagemagick fonts-ipafont-gothic
  curl media-types
  chromium clang libclang-rt-dev cadaver
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
