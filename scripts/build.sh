#!/usr/bin/env bash
# Configures and builds every target: native Linux (with sanitizers, for the tests), and the
# Windows program for 32-bit (the product) and 64-bit.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

configure() {
  local dir=$1; shift
  [ -f "$root/build/$dir/build.ninja" ] || cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@" >/dev/null
}

targets=${1:-all}
if [ "$targets" = all ] || [ "$targets" = linux ]; then
  configure linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOMCUT_SANITIZE=ON
  cmake --build "$root/build/linux" -j "$jobs"
fi
for arch in win32:i686 win64:x86_64; do
  dir=${arch%%:*}
  [ "$targets" = all ] || [ "$targets" = "$dir" ] || continue
  configure "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-${arch#*:}-w64-mingw32.cmake"
  cmake --build "$root/build/$dir" -j "$jobs"
done
