#!/usr/bin/env bash
# Every figure that the README quotes, in one command: the engine on one large file (the mark
# taken off, and added to each kind of text), a run's fixed cost, the search and bomcut-cli on
# trees of 100,000 and 1,000,000 files and on deep ones (made and removed on the fly), and, when
# Wine is here, the window against its engine and against a bare Wine program. Each figure is a
# median of rounds run side by side with its baseline, the load is printed beside each part, and
# each result is checked. Prints figures; it is not a test.
#   bench/run_all.sh [WORK_FOLDER]     (JOBS=4: the jobs of its builds)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/tmp/bomcut-bench}
# The machine may be shared: the builds take JOBS (4) jobs, not every core.
jobs=${JOBS:-4}
export JOBS=$jobs
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON >/dev/null
cmake --build "$root/build/bench" -j "$jobs" >/dev/null
echo "machine: $(nproc) cores, $(uname -sr)"
# The machine may be shared: the load beside every part, as the figures are only as good as it.
load() { echo "   (load: $(cut -d' ' -f1-3 /proc/loadavg))"; }

echo "== the engine on one file"
load
"$root/build/bench/bench/strip_benchmark" "$work/strip"
echo "== adding the mark to 1 GiB of each kind of text, beside dd"
load
"$root/build/bench/bench/add_benchmark" "$work/add" 1024 5 2>/dev/null
echo "== a run's fixed cost: bomcut-cli -c on an empty folder, beside rg"
bash "$root/bench/empty_run_benchmark.sh" "$root/build/bench/src/cli/bomcut-cli" "$work"
for files in 100000 1000000; do
  echo "== the search, as the window walks ($files files)"
  load
  "$root/build/bench/bench/search_benchmark" "$work/search" "$files"
done
echo "== bomcut-cli (100,000 files)"
load
ROUNDS=3 bash "$root/bench/cli_benchmark.sh" "$root/build/bench/src/cli/bomcut-cli" "$work/cli" 100000 1024
echo "== bomcut-cli (1,000,000 files)"
load
ROUNDS=1 bash "$root/bench/cli_benchmark.sh" "$root/build/bench/src/cli/bomcut-cli" "$work/cli" 1000000 16 |
  sed -n '/^(b)/,$p'

for files in 100000 1000000; do
  echo "== bomcut-cli --check against rg -l and find ($files files)"
  load
  ROUNDS=5 bash "$root/bench/check_benchmark.sh" "$root/build/bench/src/cli/bomcut-cli" "$work/check" "$files"
done
echo "== bomcut-cli -c --gitignore against rg -l (100,000 files, half ignored)"
load
bash "$root/bench/gitignore_benchmark.sh" "$root/build/bench/src/cli/bomcut-cli" "$work/gitignore" 100000
echo "== the scale table: the window's search and --check, 100,000 and 1,000,000 files"
SHARE_ROUNDS=0 bash "$root/bench/window_table.sh" "$work/table"
echo "== bomcut-cli on trees 10,000, 20,000 and 100,000 folders deep"
load
"$root/build/bench/bench/deep_tree_benchmark" "$root/build/bench/src/cli/bomcut-cli" "$work/deep"

echo "== on a network share (a FUSE file system that waits in every request)"
load
bash "$root/bench/share_benchmark.sh" "$work/share"

if command -v wine >/dev/null; then
  echo "== the window under Wine (30,000 files; Ctrl+A and Delete of 30,000 and 100,000)"
  cmake -S "$root" -B "$root/build/bench-win32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" >/dev/null
  cmake --build "$root/build/bench-win32" -j "$jobs" --target gui_benchmark >/dev/null
  # The display that wine_env_start makes is gone after wine_env_stop; the share benchmark must
  # make its own, not inherit the name of one that no longer exists.
  display_before=${DISPLAY-}
  source "$root/scripts/wine-env.sh"
  trap wine_env_stop EXIT
  wine_env_start
  "$root/scripts/wine-run.sh" "$root/build/bench-win32/tools/gui_benchmark.exe" 30000 30000 100000
  wine_env_stop
  trap - EXIT
  if [ -n "$display_before" ]; then export DISPLAY=$display_before; else unset DISPLAY; fi
  echo "== the strip under Wine: bomcut-cli.exe and the window's strips beside a plain program"
  load
  cmake --build "$root/build/bench-win32" -j "$jobs" --target bomcut-cli window_strip plain_strip >/dev/null
  bash "$root/bench/wine_strip_benchmark.sh" "$root/build/bench-win32" "$work" 1000 10000
  echo "== the window under Wine on the network share, beside a bare Wine program, rg and its engine natively"
  load
  ROUNDS=5 bash "$root/bench/window_share_benchmark.sh" "$work/window-share"
fi
