#!/usr/bin/env bash
# Builds the release in fresh Release trees and writes it to dist/:
#   bomcut-VERSION-win32.zip, bomcut-VERSION-win64.zip   one folder each: the window program,
#                                                        bomcut-cli.exe, README, license, notices
#   bomcut-cli_VERSION-1_ARCH.deb                        bomcut-cli with its man page
#   SHA256SUMS
# The same sources give the same bytes: every time stamp is SOURCE_DATE_EPOCH, taken from the
# last commit unless it is set already. Each release is tagged vVERSION on its commit (the tag
# that users of the pre-commit hooks name): --tag makes the tag once the release is built.
#   release.sh [--out DIR] [--build DIR] [--tag]   (defaults: dist/, build/release/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$root/build/release
dist=$root/dist
make_tag=false
while [ $# -gt 0 ]; do
  case $1 in
    --out) dist=$2; shift 2 ;;
    --build) work=$2; shift 2 ;;
    --tag) make_tag=true; shift ;;
    *) echo "usage: release.sh [--out DIR] [--build DIR] [--tag]" >&2; exit 64 ;;
  esac
done

bash "$root/scripts/setup.sh" release
version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  [ -z "$(git -C "$root" status --porcelain)" ] ||
    echo "release: warning: the work tree has changes that are not committed" >&2
  : "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct)}"
fi
[ -n "${SOURCE_DATE_EPOCH:-}" ] ||
  { echo "release: not a git work tree: set SOURCE_DATE_EPOCH to the time of its sources" >&2; exit 1; }
export SOURCE_DATE_EPOCH
# Zip entries hold local times: UTC makes them the same on every machine.
export TZ=UTC LC_ALL=C.UTF-8
# The modes of what is packed come from the umask wherever nothing sets them: the usual one,
# whatever the builder's, so that a folder of the package is not 0700 under umask 077.
umask 022

rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
dist=$(cd "$dist" && pwd)
jobs=$(nproc)
# Build paths stay out of the programs, so that a tree anywhere builds the same bytes.
prefix_map="-ffile-prefix-map=$root=."

# A warning fails the release: what is shipped builds without any.
configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$work/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF \
    -DBOMCUT_BENCHMARKS=OFF -DBOMCUT_LINK_MAPS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
}

# A text for Windows users, with CRLF line ends.
windows_text() { sed "s/@VERSION@/$version/g; s/\$/\r/" "$1"; }

windows_zip() {
  local dir=$1 arch=$2
  # The libraries of --editorconfig, kept in build/third-party: the same sources, the same bytes.
  bash "$root/scripts/third-party.sh" build "$arch"
  configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map"
  cmake --build "$work/$dir" -j "$jobs" --target bomcut bomcut-cli
  local top=bomcut-$version-$dir
  local stage=$work/stage-$dir/$top
  mkdir -p "$stage"
  cp "$work/$dir/src/app/bomcut.exe" "$work/$dir/src/cli/bomcut-cli.exe" "$stage/"
  # The Russian text carries the mark that tells every Notepad since Windows 7 it is UTF-8:
  # the one place where this project adds a mark.
  { printf '\xef\xbb\xbf'; windows_text "$root/docs/README-windows.txt"; } >"$stage/README.txt"
  windows_text "$root/LICENSE" >"$stage/LICENSE.txt"
  windows_text "$root/docs/THIRD-PARTY-NOTICES.txt" >"$stage/THIRD-PARTY-NOTICES.txt"
  # One folder, so that "Extract here" makes one; entries in a fixed order, with fixed times
  # and modes, and no owner.
  local files=(bomcut.exe bomcut-cli.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
  chmod 755 "$stage" && (cd "$stage" && chmod 644 "${files[@]}")
  touch -d "@$SOURCE_DATE_EPOCH" "$stage" "${files[@]/#/$stage/}"
  (cd "$work/stage-$dir" && zip -q -X -9 "$dist/$top.zip" "$top/" "${files[@]/#/$top/}")
}

debian_package() {
  # The hardening a distribution's own build would use: fortified functions, a strong stack
  # protector, read-only relocations bound at start, a position-independent executable.
  local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
  local cppflags cxxflags ldflags
  cppflags=$(cd "$root" && dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(cd "$root" && dpkg-buildflags --get CXXFLAGS)
  ldflags=$(cd "$root" && dpkg-buildflags --get LDFLAGS)
  configure linux -DBOMCUT_STATIC_RUNTIME=ON -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_C_FLAGS="$cppflags $(cd "$root" && dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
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

tag=v$version
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  head=$(git -C "$root" rev-parse HEAD)
  tagged=$(git -C "$root" rev-parse -q --verify "refs/tags/$tag^{commit}" || true)
  if [ "$tagged" = "$head" ]; then
    echo "release: $tag is this commit"
  elif [ -n "$tagged" ]; then
    echo "release: $tag already names another commit, $tagged: is the version in CMakeLists.txt new?" >&2
    $make_tag && exit 1
  elif $make_tag && [ -n "$(git -C "$root" status --porcelain)" ]; then
    echo "release: not tagged: the work tree has changes that are not committed" >&2
    exit 1
  elif $make_tag; then
    git -C "$root" tag -a "$tag" -m "bomcut $version" "$head"
    echo "release: tagged $head as $tag"
  else
    echo "release: once it is published, tag its commit: git tag -a $tag -m 'bomcut $version' $head"
    echo "  (or run release.sh --tag)"
  fi
fi
