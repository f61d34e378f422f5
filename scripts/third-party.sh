#!/usr/bin/env bash
# The C libraries that the Windows builds link into bomcut-cli.exe for --editorconfig: PCRE2 and
# the EditorConfig library, from Debian's own source packages, built once for each Windows with
# the cross compilers into build/third-party/ARCH (include, lib), where the build finds them.
#   third-party.sh fetch         the sources, into build/third-party/src (the machine's apt
#                                needs deb-src entries for its registry: scripts/setup.sh adds them)
#   third-party.sh build ARCH    i686 or x86_64; checks the sources first, fetching what is missing
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=$root/build/third-party
# Fixed versions, so that every machine builds the same program: those of Debian 12 whose every
# file the registry serves (the pool of its security updates answers 404 for pcre2's).
sources=(pcre2=10.42-1 editorconfig-core=0.12.6-0.1)

# The upstream tarball of a source package, checked as apt checks what it fetches: against the
# hash in the registry's index, whose Release file apt has verified by its signature. Only the
# upstream tarball is used: Debian's changes to these versions are to their packaging and tests
# only, and the registry lacks the tarball of tests that a whole `apt-get source` insists on.
fetch_one() {
  local package=${1%%=*} version=${1#*=} empty line uri name hash
  local tarball_prefix="${package}_${version%-*}.orig.tar."
  empty=$(mktemp -d)
  # Run where nothing was fetched, or apt leaves out what it finds there.
  line=$(cd "$empty" && apt-get source --print-uris -qq "$1" | awk -v p="$tarball_prefix" 'index($2, p) == 1')
  rmdir "$empty"
  read -r uri name _ hash <<<"$line"
  if [ -z "$hash" ]; then
    echo "third-party.sh: the registry has no source $1: run scripts/setup.sh (it adds the deb-src entries)" >&2
    return 1
  fi
  [ -f "$base/src/$name" ] && [ "SHA256:$(sha256sum <"$base/src/$name" | cut -d' ' -f1)" = "$hash" ] &&
    return 0
  # As root apt would fetch as its own user, which cannot write into a build tree.
  /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "${uri//\'/}" "$base/src/$name.part" "$hash"
  mv "$base/src/$name.part" "$base/src/$name"
}

fetch() {
  mkdir -p "$base/src"
  local source
  for source in "${sources[@]}"; do fetch_one "$source"; done
}

# The unpacked upstream tree of a package, fresh from its tarball.
unpack() {
  local package=$1 version tarball
  for source in "${sources[@]}"; do [ "${source%%=*}" = "$package" ] && version=${source#*=}; done
  tarball=$(ls "$base/src/${package}_${version%-*}.orig.tar."*)
  rm -rf "$2" && mkdir -p "$2"
  tar -xf "$tarball" -C "$2" --strip-components=1
}

# A step's output only when it fails.
quiet() {
  "$@" >"$work.log" 2>&1 || { cat "$work.log" >&2; return 1; }
}

build() {
  local arch=$1 prefix=$base/$1 work=$base/work-$1
  local stamp
  stamp="${sources[*]} $(cat "${BASH_SOURCE[0]}" "$root"/cmake/*mingw*.cmake | sha256sum | cut -c1-16)"
  # Built already, from the same sources by the same recipe: a reconfigure costs nothing.
  [ "$(cat "$prefix/.built" 2>/dev/null)" = "$stamp" ] && return 0
  case $arch in i686 | x86_64) ;; *) echo "third-party.sh: unknown ARCH $arch" >&2; return 64 ;; esac
  fetch
  local jobs; jobs=${BOMCUT_JOBS:-$(nproc)}
  [ "$jobs" -le 8 ] || jobs=8
  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake"
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
                -DCMAKE_C_FLAGS="-ffile-prefix-map=$root=."
                -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)
  rm -rf "$prefix" "$work"
  unpack pcre2 "$work/pcre2"
  # The 8-bit library alone, without its programs and without the JIT: the globs of
  # .editorconfig files are few and short.
  quiet cmake -S "$work/pcre2" -B "$work/pcre2-build" "${common[@]}" -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  quiet cmake --build "$work/pcre2-build" -j "$jobs"
  quiet cmake --install "$work/pcre2-build"
  unpack editorconfig-core "$work/editorconfig"
  # Its static library only, linked to the static PCRE2 above (PCRE2_STATIC: no DLL imports).
  quiet cmake -S "$work/editorconfig" -B "$work/editorconfig-build" "${common[@]}" -DPCRE2_STATIC=ON \
    -DPCRE2_INCLUDE_DIR="$prefix/include" -DPCRE2_LIBRARY_RELEASE="$prefix/lib/libpcre2-8.a"
  quiet cmake --build "$work/editorconfig-build" -j "$jobs" --target editorconfig_static
  mkdir -p "$prefix/include/editorconfig"
  cp "$work/editorconfig/include/editorconfig/"*.h "$prefix/include/editorconfig/"
  cp "$work/editorconfig-build/lib/libeditorconfig_static.a" "$prefix/lib/"
  rm -rf "$work" "$work.log"
  echo "$stamp" >"$prefix/.built"
}

case ${1:-} in
  fetch) fetch ;;
  build) [ $# = 2 ] || { echo "usage: third-party.sh build ARCH" >&2; exit 64; }; build "$2" ;;
  *) echo "usage: third-party.sh fetch | build ARCH" >&2; exit 64 ;;
esac
