#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, and nothing that is already there.
#   setup.sh [release]   release: also what making and checking a release needs
set -euo pipefail

packages=(cmake ninja-build g++ googletest libcli11-dev libeditorconfig-dev dpkg-dev file
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine32:i386 wine64 xvfb xauth fonts-wine xdotool imagemagick x11-utils)
if [ "${1:-}" = release ]; then
  packages+=(zip unzip lintian)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
