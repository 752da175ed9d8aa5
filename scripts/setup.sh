#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libexpat1-dev libogg-dev libvorbis-dev zlib1g-dev liblua5.4-dev
  xvfb xauth x11-apps
  libfreetype-dev fonts-dejavu-core libsdl2-ttf-dev
  libsdl2-mixer-dev
  libtheora-dev
  liblz4-dev
  libcurl4-openssl-dev libssl-dev
  libsodium-dev
  libstb-dev
  libboost-dev
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
