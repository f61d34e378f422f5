#!/usr/bin/env bash
# Runs a command as on a machine whose kernel refuses 32-bit programs: in a mount namespace of
# its own, Wine's 32-bit loader and the system's 32-bit dynamic loader are replaced by a file
# that no kernel executes, so Wine's 32-bit loader fails with "Exec format error" (and every
# other dynamically linked 32-bit program fails too), while the rest of the system is as it
# was. Root only (a mount namespace and bind mounts).
#   tools/without-32bit.sh COMMAND [ARGUMENT...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: without-32bit.sh COMMAND [ARGUMENT...]" >&2; exit 64; }
[ "$(id -u)" = 0 ] || { echo "without-32bit.sh: needs root (a mount namespace)" >&2; exit 1; }
loaders=()
for loader in /lib/ld-linux.so.2 /usr/lib/wine/wine; do [ ! -e "$loader" ] || loaders+=("$loader"); done
refused=$(mktemp)
trap 'rm -f "$refused"' EXIT
# An ELF header for a machine that does not exist.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\377\377' >"$refused"
chmod 755 "$refused"
unshare --mount --propagation private -- bash -c '
  refused=$1 count=$2; shift 2
  for ((i = 0; i < count; i++)); do mount --bind "$refused" "$1" || exit 1; shift; done
  exec "$@"' _ "$refused" ${#loaders[@]} "${loaders[@]}" "$@"
