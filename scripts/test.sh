#!/usr/bin/env bash
# Builds everything and runs every test: natively (with sanitizers), and the Windows builds
# under Wine on a private display and prefix. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

jobs=$(nproc)
status=0
echo "== native tests"
# The tests that race real processes against a run (swapped links, appenders, a second run)
# depend on the scheduler of a shared machine: a test that fails is run once more, so a real
# fault still fails twice.
(cd "$root/build/linux" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2) || status=1

source "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start
wine_env_keep_alive "$root/build/win32/tests/wine_keeper.exe"
# About one Wine process in 500 dies of SIGSEGV in Wine's own host process as it exits, after
# its test has passed (exit status 139, where a fault of the program itself is an exception):
# a test that fails is run once more, and a real failure fails twice.
for dir in win64 win32; do
  echo "== Windows tests ($dir, under Wine)"
  (cd "$root/build/$dir" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2) || status=1
done

echo "== release"
wine_env_stop
trap - EXIT
version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The release is built twice, the second time from a copy of the same sources in another
# folder, with clean build trees both times, and under another umask: the check compares what
# the two wrote.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
again=$root/build/release-again
release() {
  local tree=$1 log=$2
  bash "$tree/scripts/release.sh" >"$log" 2>&1 || { cat "$log"; false; }
}
copy_sources() {
  rm -rf "$again" && mkdir -p "$again"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$again"
}
{ (umask 002 && release "$root" "$root/build/release.log") &&
    (umask 077 && copy_sources && release "$again" "$root/build/release-again.log"); } &&
  bash "$root/tests/release/release_test.sh" "$root/dist" "$version" "$root/build/release" \
    "$again/dist" || status=1
exit $status
