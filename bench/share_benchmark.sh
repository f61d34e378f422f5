#!/usr/bin/env bash
# The window's search and bomcut-cli on a network share, side by side with ripgrep, find and
# grep | xargs sed on the same share: a FUSE file system (bench/slowfs.c) that waits a fixed
# time in every request, as a share's round trip does, and serves requests concurrently. Each
# figure is a median of rounds run side by side, and every result is checked: the same marked
# files found by every tool, the same bytes left by every strip. Prints figures; it is not a test.
#   bench/share_benchmark.sh [WORK_FOLDER]
# SHARES="1000:2000 1000:10000 10000:1000" (microseconds a request : files), ROUNDS=3.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
work=$(mkdir -p "${1:-/tmp/bomcut-share-bench}" && cd "${1:-/tmp/bomcut-share-bench}" && pwd)
shares=${SHARES:-1000:2000 1000:10000 10000:1000}
rounds=${ROUNDS:-3}

# What the share needs is installed here, for the benchmark only: the tests never need it.
if ! command -v fusermount3 >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libfuse3-dev fuse3 >/dev/null
fi
command -v rg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ripgrep >/dev/null
bench="$root/build/bench"
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON >/dev/null
cmake --build "$bench" -j "${JOBS:-6}" --target bomcut-cli window_search >/dev/null
cc -O2 -o "$bench/slowfs" "$root/bench/slowfs.c" $(pkg-config --cflags --libs fuse3)
cli="$bench/src/cli/bomcut-cli"
window="$bench/bench/window_search"

source_folder="$work/source" mount="$work/share"
unmount() { fusermount3 -u "$mount" 2>/dev/null || true; }
trap 'unmount; rm -rf "$work"' EXIT

# Seconds that the command takes; its standard output goes to the file $1.
timed() {
  local out=$1 start end
  shift
  start=$(now)
  "$@" >"$out" 2>/dev/null || true
  end=$(now)
  echo "$end - $start" | bc -l
}

echo "machine: $(nproc) cores, $(uname -sr); medians of $rounds rounds, side by side"
for share in $shares; do
  us=${share%%:*} files=${share#*:}
  unmount
  rm -rf "$source_folder"; mkdir -p "$source_folder" "$mount"
  # Every 10th .txt carries the mark.
  make_text_tree "$source_folder/tree" "$files" 10
  marked=$(grep -rl --include='*.txt' $'^\xEF\xBB\xBF' "$source_folder/tree" | wc -l)
  SLOWFS_US=$us "$bench/slowfs" "$source_folder" "$mount" -o max_threads=64
  tree="$mount/tree"
  # The first look at each file after mounting is slower for every tool (the kernel makes its
  # entries then); it is timed once, and the rounds run after it.
  t_cold_window=$(timed /dev/null "$window" "$tree")
  t_cold_rg=$(timed /dev/null rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$tree")
  for name in find walk window rg check strip sed; do : >"$work/t_$name"; done
  found=yes same=yes
  for round in $(seq "$rounds"); do
    timed "$work/o_find" find "$tree" -name '*.txt' >>"$work/t_find"
    timed "$work/o_walk" "$window" --no-probe "$tree" >>"$work/t_walk"
    timed "$work/o_window" "$window" "$tree" >>"$work/t_window"
    timed "$work/o_rg" rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$tree" >>"$work/t_rg"
    timed "$work/o_check" "$cli" -c "$tree" >>"$work/t_check"
    for name in window rg check; do sort -o "$work/o_$name" "$work/o_$name"; done
    [ "$(wc -l <"$work/o_rg")" = "$marked" ] || found=NO
    cmp -s "$work/o_window" "$work/o_rg" && cmp -s "$work/o_check" "$work/o_rg" || found=NO
    # The strip, on two fresh copies made beside the tree in the share's own source.
    rm -rf "$source_folder/cli" "$source_folder/sed"
    cp -a "$source_folder/tree" "$source_folder/cli"; cp -a "$source_folder/tree" "$source_folder/sed"
    timed /dev/null "$cli" -q "$mount/cli" >>"$work/t_strip"
    timed /dev/null bash -c "grep -rlZ --include='*.txt' \$'^\\xEF\\xBB\\xBF' '$mount/sed' | xargs -0r sed -i '1s/^\\xEF\\xBB\\xBF//'" >>"$work/t_sed"
    diff -r "$source_folder/cli" "$source_folder/sed" >/dev/null || same=NO
    [ -z "$(grep -rl --include='*.txt' $'^\xEF\xBB\xBF' "$source_folder/cli")" ] || same=NO
  done
  for name in find walk window rg check strip sed; do eval "t_$name=\$(median <\"\$work/t_$name\")"; done
  r_window=$(ratio "$t_window" "$t_rg") r_check=$(ratio "$t_check" "$t_rg") r_strip=$(ratio "$t_sed" "$t_strip")
  echo "== share: $us us a request, $files files ($(wc -l <"$work/o_find") offered, $marked marked)"
  printf '  find -name (the walk alone)      %7.3f s\n' "$t_find"
  printf '  window search, no probe          %7.3f s\n' "$t_walk"
  printf '  window search + probe            %7.3f s   %5.2fx rg   (goal <= 0.6: %s)\n' "$t_window" "$r_window" "$(verdict "$r_window <= 0.6")"
  printf '  rg -l                            %7.3f s   1\n' "$t_rg"
  printf '  bomcut-cli --check               %7.3f s   %5.2fx rg   (goal <= 0.5: %s)\n' "$t_check" "$r_check" "$(verdict "$r_check <= 0.5")"
  printf '  strip: bomcut-cli                %7.3f s\n' "$t_strip"
  printf '  strip: grep -rlZ | xargs sed -i  %7.3f s   %5.2fx slower than bomcut-cli (goal >= 3: %s)\n' "$t_sed" "$r_strip" "$(verdict "$r_strip >= 3")"
  echo "  the same $marked files found by all, every round: $found; the same bytes after both strips: $same"
  printf '  first run after mounting: window search + probe %.3f s, rg -l %.3f s (one run each)\n' "$t_cold_window" "$t_cold_rg"
  unmount
done
