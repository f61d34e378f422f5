#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, and nothing that is already there.
#   setup.sh [release] [--list]   release: also what making and checking a release needs;
#                                 --list: print the packages, one a line, and install nothing
set -euo pipefail

# Every command that the scripts and the tests call comes from one of these or from Debian's
# essential set: tests/release/setup_test.sh checks it.
packages=(cmake ninja-build g++ binutils googletest libcli11-dev libeditorconfig-dev libgit2-dev
          dpkg-dev file git python3 python3-yaml pre-commit
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine32:i386 wine64 xvfb xauth fonts-wine xdotool imagemagick x11-utils)
release=false list=false
for argument in "$@"; do
  case $argument in
    release) release=true ;;
    --list) list=true ;;
    *) echo "usage: setup.sh [release] [--list]" >&2; exit 64 ;;
  esac
done
if $release; then
  packages+=(zip unzip lintian mandoc)
fi
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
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
