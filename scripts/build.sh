#!/usr/bin/env bash
# Configures and builds every target: native Linux (with the address and undefined-behaviour
# sanitizers, for the tests), the programs whose tests run under the thread sanitizer, and the
# Windows program for 32-bit (the product) and 64-bit.
#   build.sh [all | linux | linux-tsan | win32 | win64] [TARGET...]   (targets: of one tree)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${BOMCUT_JOBS:-$(nproc)}

configure() {
  local dir=$1; shift
  # A warning fails the build, as it does the release's.
  [ -f "$root/build/$dir/build.ninja" ] ||
    cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
}

# What scripts/test.sh runs under the thread sanitizer: the engine, the search and the command
# line, with the programs its shell tests start.
tsan_targets=(bomcut-cli race_helper engine_tests engine_process_tests search_tests
              search_deep_tree_tests cli_unit_tests kill_points)

targets=${1:-all}
[ $# -gt 0 ] && shift
# The targets named, or the tree's own list.
only=("$@")
if [ "$targets" = all ] || [ "$targets" = linux ]; then
  configure linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOMCUT_SANITIZE=ON
  cmake --build "$root/build/linux" -j "$jobs" ${only[0]:+--target "${only[@]}"}
fi
if [ "$targets" = all ] || [ "$targets" = linux-tsan ]; then
  configure linux-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOMCUT_SANITIZE_THREAD=ON
  [ ${#only[@]} -gt 0 ] || only=("${tsan_targets[@]}")
  cmake --build "$root/build/linux-tsan" -j "$jobs" --target "${only[@]}"
fi
for arch in win32:i686 win64:x86_64; do
  dir=${arch%%:*}
  [ "$targets" = all ] || [ "$targets" = "$dir" ] || continue
  # The libraries that --editorconfig needs, built once and kept in build/third-party.
  bash "$root/scripts/third-party.sh" build "${arch#*:}"
  configure "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-${arch#*:}-w64-mingw32.cmake"
  cmake --build "$root/build/$dir" -j "$jobs" ${only[0]:+--target "${only[@]}"}
done
