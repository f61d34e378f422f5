#!/usr/bin/env bash
# Builds the release in fresh Release trees and writes it to dist/:
#   bomcut-VERSION-win32.zip, bomcut-VERSION-win64.zip   one folder each: the window program,
#                                                        bomcut-cli.exe, README, license, notices
#   bomcut-cli_VERSION-1_ARCH.deb                        bomcut-cli with its man page
#   bomcut_VERSION-1.dsc, bomcut_VERSION.orig.tar.xz,    the Debian source package it is built
#   bomcut_VERSION-1.debian.tar.xz                       from (debian/, dpkg-buildpackage)
#   bomcut_VERSION-1_ARCH.buildinfo                      what it was built with, each version
#   SHA256SUMS
# The same sources give the same bytes: every time stamp is SOURCE_DATE_EPOCH, taken from the
# last commit unless it is set already. Each release is tagged vVERSION on its commit (the tag
# that users of the pre-commit hooks name): --tag makes the tag once the release is built.
#   release.sh [--out DIR] [--build DIR] [--tag]   (defaults: dist/, build/release/)
#   release.sh --clean [--out DIR] [--build DIR]   remove what an earlier release wrote there
#   --trial: the release check of CI, on sources that may not be a release yet (changes under
#   "## Unreleased" in CHANGELOG.md): builds all the same, and never tags.
# The folders are the release's own: it writes into a folder that is new, empty or one it
# wrote before (its file .bomcut-release lists what it wrote), removes only what that list
# names, and refuses a folder that holds anything else.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$root/build/release
dist=$root/dist
make_tag=false clean=false trial=false
usage="usage: release.sh [--out DIR] [--build DIR] [--tag | --trial] | release.sh --clean [--out DIR] [--build DIR]"
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || { echo "$usage" >&2; exit 64; }; dist=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || { echo "$usage" >&2; exit 64; }; work=$2; shift 2 ;;
    --tag) make_tag=true; shift ;;
    --clean) clean=true; shift ;;
    --trial) trial=true; shift ;;
    *) echo "$usage" >&2; exit 64 ;;
  esac
done
! { $trial && $make_tag; } || { echo "$usage" >&2; exit 64; }

version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)

# What the release writes into each folder, one name a line: all that it ever removes there.
out_names="bomcut-$version-win32.zip
bomcut-$version-win64.zip
bomcut-cli_$version-1_$arch.deb
bomcut_$version-1.dsc
bomcut_$version.orig.tar.xz
bomcut_$version-1.debian.tar.xz
bomcut_$version-1_$arch.buildinfo
SHA256SUMS"
build_names="win32
win64
stage-win32
stage-win64
source
linux"
marker=.bomcut-release

refuse() { echo "release: $*; nothing was removed" >&2; exit 1; }
# The folder as the system resolves it, whether or not it exists yet.
resolved() {
  local dir=$1 tail=""
  while [ ! -d "$dir" ]; do
    [ ! -e "$dir" ] && [ ! -L "$dir" ] || return 1
    tail=/$(basename "$dir")$tail
    dir=$(dirname "$dir")
  done
  echo "$(cd "$dir" && pwd -P)$tail"
}
# OPTION DIR: DIR may be written: it is new, empty, or holds only what a release listed in it
# (or, for the tree's own dist/ and build/release, where releases wrote before they kept a
# list, only names of what they wrote). Never the folder of the source tree or one above it.
check_folder() {
  local option=$1 dir=$2 real entry others=()
  real=$(resolved "$dir") || refuse "$option $dir: not a folder"
  [[ "$root_real/" != "${real%/}/"* ]] || refuse "$option $dir: it holds the source tree ($root)"
  [ -e "$real" ] || return 0
  [ -d "$real" ] || refuse "$option $dir: not a folder"
  while IFS= read -r -d '' entry; do
    written "$real" "${entry##*/}" || others+=("${entry##*/}")
  done < <(find "$real" -mindepth 1 -maxdepth 1 -print0)
  [ ${#others[@]} = 0 ] ||
    refuse "$option $dir holds files that no release wrote (${others[*]:0:5}$([ ${#others[@]} -le 5 ] || echo " ...")): give a new or empty folder, or move them away"
}
# DIR NAME: whether a release wrote NAME in DIR: its list names it, or DIR is the tree's own
# dist/ or build/release, as releases wrote them before they kept the list.
written() {
  [ "$2" != "$marker" ] || return 0
  # No name of the release's holds a line break: such a name is never one of its lines.
  [[ "$2" != *$'\n'* ]] || return 1
  if [ -f "$1/$marker" ]; then
    grep -qxF -- "$2" "$1/$marker"
    return
  fi
  case $1 in "$root_real/dist" | "$root_real/build/release") ;; *) return 1 ;; esac
  case $2 in
    bomcut-*-win32.zip | bomcut-*-win64.zip | bomcut-cli_*.deb | SHA256SUMS | \
      win32 | win64 | stage-win32 | stage-win64 | linux) return 0 ;;
  esac
  return 1
}
# DIR NAMES: removes what a release wrote in DIR (and nothing else, should anything have come
# since the check), and lists NAMES as what will be written.
claim_folder() {
  local dir=$1 names=$2 entry
  mkdir -p "$dir"
  while IFS= read -r -d '' entry; do
    ! written "$dir" "${entry##*/}" || rm -rf -- "$entry"
  done < <(find "$dir" -mindepth 1 -maxdepth 1 ! -name "$marker" -print0)
  printf '%s\n' "$names" >"$dir/$marker"
}

root_real=$(cd "$root" && pwd -P)
# Whether the tree is a git work tree of its own: a copy of the sources inside another
# repository's folder (under its build/, say) is not that repository.
in_git() { [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root_real" ]; }
check_folder --out "$dist"
check_folder --build "$work"
dist_real=$(resolved "$dist") work_real=$(resolved "$work")
[[ "$dist_real/" != "$work_real/"* ]] || refuse "--out $dist is inside --build $work, or the same"
[[ "$work_real/" != "$dist_real/"* ]] || refuse "--build $work is inside --out $dist"
if $clean; then
  for dir in "$dist_real" "$work_real"; do
    [ -d "$dir" ] || continue
    # The folder itself goes only when a release made it: a folder of the user's stays.
    made=false
    if [ -f "$dir/$marker" ] || [ "$dir" = "$root_real/dist" ] || [ "$dir" = "$root_real/build/release" ]; then
      made=true
    fi
    claim_folder "$dir" ""
    rm -f "$dir/$marker"
    ! $made || rmdir "$dir" 2>/dev/null || true
    echo "release: removed what the release wrote into $dir"
  done
  exit 0
fi

# A release is the changelog's top section: its version and day, not lines still to be named.
top=$(grep -m1 '^## ' "$root/CHANGELOG.md" 2>/dev/null || true)
$trial || [[ "$top" =~ ^"## $version — "[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
  { echo "release: CHANGELOG.md's top section is \"${top:-none}\", not \"## $version — YYYY-MM-DD\": name the release there (and in CMakeLists.txt, the man page and debian/changelog) first" >&2; exit 1; }

bash "$root/scripts/setup.sh" release
if in_git; then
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

claim_folder "$work_real" "$build_names"
claim_folder "$dist_real" "$out_names"
work=$work_real dist=$dist_real
jobs=${BOMCUT_JOBS:-$(nproc)}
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

# The files of the source: what git tracks and what it would add, or, outside a repository
# (a copy of the sources), every file but the build's own folders. debian/ goes into the
# Debian part of the source package, not into the upstream tarball.
source_files() {
  if in_git; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard)
  else
    (cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o \
                         \( -type f -o -type l \) -printf '%P\0')
  fi | grep -zv '^debian/' | LC_ALL=C sort -z
}

# The Debian source package, from a tarball of the sources made as every builder makes it
# (names sorted, fixed times, owners and modes), and the binary package built from it by
# dpkg-buildpackage, as a packager would.
debian_package() {
  local top=bomcut-$version
  local tree=$work/source/$top orig=$work/source/bomcut_$version.orig.tar.xz
  mkdir -p "$tree"
  source_files | tar -C "$root" --null -T - --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner --mode='u+rw,go-w,a+rX' --format=gnu \
    --transform="s,^,$top/," -cf - | xz -9 -T1 >"$orig"
  tar -xf "$orig" -C "$work/source"
  cp -r "$root/debian" "$tree/"
  chmod -R u+rw,go-w,a+rX "$tree/debian"
  # The release's own demands beside what a packager's build does: no warning, and the link
  # maps that the release check reads. No debug-symbol package: it is not published. The time
  # of its files is the Debian changelog's, as in every build of the source package, so that a
  # packager's build gives the same package wherever the same build dependencies are installed
  # (the .buildinfo says which were).
  (cd "$tree" && unset SOURCE_DATE_EPOCH &&
     BOMCUT_CMAKE_FLAGS="-DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBOMCUT_LINK_MAPS=ON" \
     DEB_BUILD_OPTIONS="noddebs parallel=$jobs" \
     dpkg-buildpackage -us -uc >"$work/source/build.log" 2>&1) ||
    { tail -50 "$work/source/build.log" >&2; echo "release: the Debian package failed to build (log: $work/source/build.log)" >&2; return 1; }
  ln -s "source/$top/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" "$work/linux"
  local name
  for name in "bomcut-cli_$version-1_$arch.deb" "bomcut_$version-1.dsc" "bomcut_$version.orig.tar.xz" \
              "bomcut_$version-1.debian.tar.xz" "bomcut_$version-1_$arch.buildinfo"; do
    cp "$work/source/$name" "$dist/"
  done
}

windows_zip win32 i686
windows_zip win64 x86_64
debian_package
(cd "$dist" && sha256sum -- *.zip *.deb *.dsc *.tar.xz *.buildinfo >SHA256SUMS)
echo "release $version:"
ls -l "$dist"

tag=v$version
if in_git && ! $trial; then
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
