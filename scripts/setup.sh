#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, and nothing that is already there.
#   setup.sh [release] [--list]   release: only what making a release needs (its build
#                                 dependencies); --list: print the packages, one a line, and
#                                 install nothing
# What it changes on the system: the packages it installs (apt-get); the deb-src entries of
# the machine's Debian registry, in /etc/apt/sources.list.d/bomcut-deb-src.*, when apt has no
# source entries yet (the Windows builds take two libraries from Debian's source packages);
# and, for the tests only, the i386 architecture (dpkg --add-architecture), which 32-bit Wine
# needs. It writes the sources of those libraries into build/third-party/src.
set -euo pipefail

# Every command that the scripts and the tests call comes from one of these or from Debian's
# essential set: tests/release/setup_test.sh checks it.
# The release's build dependencies: the Windows programs, the Debian package and its source.
release_packages=(cmake ninja-build g++ binutils libcli11-dev libeditorconfig-dev
                  dpkg-dev debhelper git zip
                  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
# The tests, beside them: GoogleTest, Wine on a private display, the documentation and release
# checks.
test_packages=(googletest file python3 python3-yaml pre-commit unzip lintian mandoc
               wine wine32:i386 wine64 xvfb xauth fonts-wine xdotool imagemagick x11-utils)
release=false list=false
for argument in "$@"; do
  case $argument in
    release) release=true ;;
    --list) list=true ;;
    *) echo "usage: setup.sh [release] [--list]" >&2; exit 64 ;;
  esac
done
packages=("${release_packages[@]}")
$release || packages+=("${test_packages[@]}")
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# The source entries of the machine's Debian registry, beside its package entries: the Windows
# builds take PCRE2 and the EditorConfig library from Debian's source packages, which apt then
# checks against the registry's signed index as it checks the packages.
#   source_entries sources | list    the entries of .sources files, or of one-line lists
source_entries() {
  local file
  if [ "$1" = list ]; then
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ ! -f "$file" ] || sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian\.org.*)$/deb-src \1/p' "$file"
    done
    return 0
  fi
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && /(^|\n)URIs:[^\n]*debian\.org/ &&
         !/(^|\n)Types:[^\n]*deb-src/ && !/(^|\n)Enabled:[ \t]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
  done
}
sources_file=/etc/apt/sources.list.d/bomcut-deb-src
need_sources=false
apt-cache showsrc editorconfig-core pcre2 >/dev/null 2>&1 || need_sources=true

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
if $need_sources; then
  echo "Adding the source entries of the Debian registry: $sources_file.*"
  for format in sources list; do
    entries=$(source_entries $format)
    [ -z "$entries" ] || printf '%s\n' "$entries" >"$sources_file.$format"
  done
fi
if $need_sources || [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The sources themselves, so that the build needs no network.
bash "$(dirname "${BASH_SOURCE[0]}")/third-party.sh" fetch
