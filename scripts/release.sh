#!/usr/bin/env bash
# Builds the release in fresh Release trees and writes it to dist/:
#   bomcut-VERSION-win32.zip, bomcut-VERSION-win64.zip   the window program and bomcut-cli.exe
#   bomcut-cli_VERSION_ARCH.deb                          bomcut-cli with its man page
#   SHA256SUMS
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/setup.sh"
version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git -C "$root" status --porcelain)" ]; then
  echo "release: warning: the work tree has changes that are not committed" >&2
fi

work=$root/build/release
dist=$root/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
jobs=$(nproc)

configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$work/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF \
    -DBOMCUT_BENCHMARKS=OFF "$@" >/dev/null
}

# A text for Windows users, with CRLF line ends.
windows_text() { sed "s/@VERSION@/$version/; s/\$/\r/" "$1"; }

windows_zip() {
  local dir=$1 arch=$2
  configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake"
  cmake --build "$work/$dir" -j "$jobs" --target bomcut bomcut-cli
  local stage=$work/stage-$dir
  mkdir -p "$stage"
  cp "$work/$dir/src/app/bomcut.exe" "$work/$dir/src/cli/bomcut-cli.exe" "$stage/"
  # The Russian text carries the mark that tells every Notepad since Windows 7 it is UTF-8:
  # the one place where this project adds a mark.
  { printf '\xef\xbb\xbf'; windows_text "$root/docs/README-windows.txt"; } >"$stage/README.txt"
  windows_text "$root/LICENSE" >"$stage/LICENSE.txt"
  (cd "$stage" && cmake -E tar cf "$dist/bomcut-$version-$dir.zip" --format=zip \
    bomcut.exe bomcut-cli.exe README.txt LICENSE.txt)
}

debian_package() {
  configure linux -DBOMCUT_STATIC_RUNTIME=ON
  cmake --build "$work/linux" -j "$jobs"
  (cd "$work/linux" && cpack -G DEB -B "$work/linux/package" >/dev/null)
  cp "$work"/linux/package/*.deb "$dist/"
}

windows_zip win32 i686
windows_zip win64 x86_64
debian_package
(cd "$dist" && sha256sum -- *.zip *.deb >SHA256SUMS)
echo "release $version:"
ls -l "$dist"
