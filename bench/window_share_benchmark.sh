#!/usr/bin/env bash
# The real window (32-bit, under Wine) searching a network share, beside a bare Wine program
# that does the least such a search can (bench/bare_share.cpp: lists, opens each file relative
# to its folder, reads 3 bytes and closes it, on 8 threads), `rg -l` on the same share and the
# window's engine natively: a FUSE file system (bench/slowfs.c) that waits a fixed
# time in every request and counts them. For each tool: the time, the share's requests per
# offered file and how many were in flight on average. A fresh mount is measured once (cold),
# then ROUNDS rounds side by side (warm); figures are medians, and every list is checked against
# rg's. Prints figures; it is not a test.
#   bench/window_share_benchmark.sh [WORK_FOLDER]
# SHARE=1000:2000 (microseconds a request : files), ROUNDS=3, WINDOW_EXES="old.exe new.exe"
# (gui_benchmark builds to compare in one run; the one built from this tree unless told).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
work=$(mkdir -p "${1:-/tmp/bomcut-window-share}" && cd "${1:-/tmp/bomcut-window-share}" && pwd)
share=${SHARE:-1000:2000}
rounds=${ROUNDS:-3}
us=${share%%:*} files=${share#*:}

if ! command -v fusermount3 >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libfuse3-dev fuse3 >/dev/null
fi
command -v rg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ripgrep >/dev/null
native="$root/build/bench" cross="$root/build/bench-win32"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON >/dev/null
cmake --build "$native" -j "${JOBS:-6}" --target window_search >/dev/null
cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" >/dev/null
cmake --build "$cross" -j "${JOBS:-6}" --target bare_share >/dev/null
if [ -z "${WINDOW_EXES:-}" ]; then
  cmake --build "$cross" -j "${JOBS:-6}" --target gui_benchmark >/dev/null
  WINDOW_EXES="$cross/tools/gui_benchmark.exe"
fi
bare="$cross/tools/bare_share.exe"
cc -O2 -o "$native/slowfs" "$root/bench/slowfs.c" $(pkg-config --cflags --libs fuse3) -lpthread
engine="$native/bench/window_search"

source "$root/scripts/wine-env.sh"
export WINEPREFIX="$work/prefix"  # private: the benchmark's own settings and no other's files
source_folder="$work/source" mount="$work/share" stats="$work/stats"
slowfs_pid=
unmount() {
  if [ -n "$slowfs_pid" ]; then
    fusermount3 -u "$mount" 2>/dev/null || true
    wait "$slowfs_pid" 2>/dev/null || true
    slowfs_pid=
  fi
}
trap 'unmount; wine_env_stop; rm -rf "$source_folder" "$work"/o_* "$work"/t_*' EXIT
wine_env_start

mount_share() {
  unmount
  mkdir -p "$mount"
  SLOWFS_US=$us SLOWFS_STATS=$stats "$native/slowfs" "$source_folder" "$mount" -f \
    -o max_threads=64 2>"$work/slowfs.log" &
  slowfs_pid=$!
  for _ in $(seq 100); do mountpoint -q "$mount" && return; sleep 0.05; done
  echo "the share did not mount" >&2
  exit 1
}
# The share's counts since the last call, as "REQUESTS IN_FLIGHT".
share_counts() {
  rm -f "$stats"
  kill -USR1 "$slowfs_pid"
  for _ in $(seq 100); do [ -s "$stats" ] && break; sleep 0.02; done
  awk '/^requests/ { r = $2 } /^in_flight/ { f = $2 } END { print r, f }' "$stats"
}


# Every 4th file is not a .txt; every 10th .txt carries the mark; 100 files a folder.
rm -rf "$source_folder"
mkdir -p "$source_folder"
python3 - "$source_folder/tree" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    folder = os.path.join(root, "d%d" % (i // 1000), "s%d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    text = i % 4 != 3
    mark = text and (i // 4 * 3 + i % 4) % 10 == 0
    name = "f%d.%s" % (i, "txt" if text else "dat")
    with open(os.path.join(folder, name), "wb") as f:
        f.write((b"\xef\xbb\xbf" if mark else b"") + b"line of text %d\n" % i)
PY
offered=$(find "$source_folder/tree" -name '*.txt' | wc -l)
marked=$(grep -rl --include='*.txt' $'^\xEF\xBB\xBF' "$source_folder/tree" | wc -l)
tree="$mount/tree"
wtree="Z:${tree//\//\\}"

# One run of a tool on the share: appends "SECONDS REQUESTS_PER_OFFERED IN_FLIGHT" to t_NAME
# and leaves its sorted list of Unix paths in o_NAME.
measure() {
  local name=$1 start end counts
  shift
  share_counts >/dev/null
  start=$(now)
  case $name in
    window*)
      wine "$1" --find "$wtree" '*.txt' 'Z:'"${work//\//\\}"'\o_raw' >/dev/null 2>&1 || true
      sed -e 's/^Z://' -e 's/\\/\//g' "$work/o_raw" ;;
    bare)
      wine "$bare" "$wtree" '*.txt' 'Z:'"${work//\//\\}"'\o_raw' >/dev/null 2>&1 || true
      sed -e 's/^Z://' -e 's/\\/\//g' "$work/o_raw" ;;
    engine) "$engine" "$tree" 2>/dev/null ;;
    rg) rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$tree" ;;
  esac | sort >"$work/o_$name"
  end=$(now)
  counts=$(share_counts)
  echo "$(echo "$end - $start" | bc -l) $(echo "scale=2; ${counts% *} / $offered" | bc -l) ${counts#* }" \
    >>"$work/t_$name"
}

names=() i=0
for exe in $WINDOW_EXES; do
  names+=("window$i:$exe")
  i=$((i + 1))
done
echo "machine: $(nproc) cores, $(uname -sr), $(wine --version)"
echo "== share: $us us a request, $files files ($offered offered, $marked marked)"
# A fresh mount for each, so that every tool's first pass meets a share that knows nothing.
for entry in "${names[@]}" bare:- engine:- rg:-; do
  name=${entry%%:*} exe=${entry#*:}
  mount_share
  : >"$work/t_$name"
  measure "$name" "$exe"
  read -r t r f <"$work/t_$name"
  printf '  cold  %-8s %8.3f s  %6.1f requests per offered file  %5.1f in flight\n' "$name" "$t" "$r" "$f"
  mv "$work/t_$name" "$work/cold_$name"
done
mount_share
checked=yes
for entry in "${names[@]}" bare:- engine:- rg:-; do : >"$work/t_${entry%%:*}"; done
for _ in $(seq "$rounds"); do
  for entry in "${names[@]}" bare:- engine:- rg:-; do
    measure "${entry%%:*}" "${entry#*:}"
  done
  [ "$(wc -l <"$work/o_rg")" = "$marked" ] || checked=NO
  for entry in "${names[@]}" bare:- engine:-; do
    cmp -s "$work/o_${entry%%:*}" "$work/o_rg" || checked=NO
  done
done
unmount
rg_time=$(awk '{ print $1 }' "$work/t_rg" | median)
bare_time=$(awk '{ print $1 }' "$work/t_bare" | median)
for entry in "${names[@]}" bare:- engine:- rg:-; do
  name=${entry%%:*}
  t=$(awk '{ print $1 }' "$work/t_$name" | median)
  r=$(awk '{ print $2 }' "$work/t_$name" | median)
  f=$(awk '{ print $3 }' "$work/t_$name" | median)
  label=$name
  [ "$name" = engine ] && label="engine (native)"
  [ "$name" = rg ] && label="rg -l"
  [ "$name" = bare ] && label="bare Wine program, 8 threads"
  case $name in window*) label="$name ($(basename "$(dirname "${entry#*:}")")/$(basename "${entry#*:}"))" ;; esac
  printf '  warm  %-40s %8.3f s  %6.2fx rg  %6.1f requests per offered file  %5.1f in flight\n' \
    "$label" "$t" "$(echo "scale=3; $t / $rg_time" | bc -l)" "$r" "$f"
done
for entry in "${names[@]}"; do
  t=$(awk '{ print $1 }' "$work/t_${entry%%:*}" | median)
  printf '  warm  %-40s %8.2fx  (goal: 1.3x at most: %s)\n' "${entry%%:*} / bare Wine program" \
    "$(echo "scale=3; $t / $bare_time" | bc -l)" "$(verdict "$t <= 1.3 * $bare_time")"
done
echo "  the same $marked files listed by every tool, every round: $checked"
