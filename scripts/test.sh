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
(cd "$root/build/linux" && ctest --output-on-failure -j "$jobs") || status=1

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
{ bash "$root/scripts/release.sh" >"$root/build/release.log" 2>&1 || { cat "$root/build/release.log"; false; }; } &&
  bash "$root/tests/release/release_test.sh" "$root/dist" "$version" || status=1
exit $status
