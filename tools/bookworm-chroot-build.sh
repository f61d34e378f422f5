#!/usr/bin/env bash
# Builds the release's Debian source package as a packager's clean build does: in a fresh
# Debian 12 (bookworm) chroot made by debootstrap in build/chroot, with the machine's own apt
# sources (its updates and security updates too) and only what the .dsc's Build-Depends asks
# for installed. Then says whether the package it made is the release's own, byte for byte;
# where it is not, the two .buildinfo files say which versions differed. The chroot is removed
# at the end; its package, .buildinfo and log are kept in build/chroot-result.
# Root only (debootstrap, chroot); fetches from the machine's Debian registry. Not run by CI.
#   tools/bookworm-chroot-build.sh [DIST]   (default dist/, what scripts/release.sh wrote)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
[ "$(id -u)" = 0 ] || { echo "bookworm-chroot-build.sh: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "bookworm-chroot-build.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
dsc=$(ls "$dist"/bomcut_*.dsc 2>/dev/null | head -1)
[ -n "$dsc" ] || { echo "bookworm-chroot-build.sh: no source package in $dist (run scripts/release.sh)" >&2; exit 1; }
name=$(basename "$dsc" .dsc)
version=${name#bomcut_}
arch=$(dpkg --print-architecture)

# The registry the machine's apt uses: the first URI of its bookworm entries.
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ { print $2; exit }')
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -1)
[ -n "$mirror" ] || { echo "bookworm-chroot-build.sh: no bookworm entry in the machine's apt sources" >&2; exit 1; }

chroot=$root/build/chroot result=$root/build/chroot-result
rm -rf "$chroot" "$result"
mkdir -p "$chroot" "$result"
trap 'rm -rf "$chroot"' EXIT
echo "debootstrap bookworm (buildd) from $mirror"
debootstrap --variant=buildd bookworm "$chroot" "$mirror" >"$result/debootstrap.log" 2>&1 ||
  { tail -20 "$result/debootstrap.log" >&2; exit 1; }
# The machine's own entries, its updates and security updates among them; not the deb-src
# entries that scripts/setup.sh adds.
rm -f "$chroot"/etc/apt/sources.list
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  case $file in */bomcut-deb-src.*) continue ;; esac
  cp "$file" "$chroot$file"
done
cp /etc/resolv.conf "$chroot/etc/resolv.conf"
mkdir -p "$chroot/src"
for file in $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc"); do
  cp "$dist/$file" "$chroot/src/"
done
cp "$dsc" "$chroot/src/"
echo "building $name in the chroot"
chroot "$chroot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  bash -c "set -e
    apt-get update -qq && apt-get upgrade -y -qq >/dev/null
    apt-get build-dep -y -qq /src/$name.dsc >/dev/null
    cd /src && dpkg-source -x $name.dsc build
    cd build && DEB_BUILD_OPTIONS=noddebs dpkg-buildpackage -us -uc" >"$result/build.log" 2>&1 ||
  { tail -30 "$result/build.log" >&2; exit 1; }
deb=bomcut-cli_${version}_$arch.deb
cp "$chroot/src/$deb" "$chroot/src/bomcut_${version}_$arch.buildinfo" "$result/"
if cmp -s "$result/$deb" "$dist/$deb"; then
  echo "the chroot's $deb is the release's, byte for byte"
else
  echo "the chroot's $deb differs from the release's; the versions its build had and the release's did not:"
  installed() { sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$1" | sed -n 's/^ \(.*\),\{0,1\}$/\1/p' | sed 's/,$//' | sort; }
  diff <(installed "$dist/bomcut_${version}_$arch.buildinfo") <(installed "$result/bomcut_${version}_$arch.buildinfo") |
    sed -n 's/^> /  /p'
  exit 1
fi
