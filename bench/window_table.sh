#!/usr/bin/env bash
# The scale table in one run, every row side by side with its peer: the window's search and
# probe natively on local trees (against find and rg, and against its walk and its probes run
# one after the other), bomcut-cli --check against rg -l on the same trees, and, when Wine and
# FUSE are here, the real window under Wine on a share with 1 ms a request. Figures are medians
# of ROUNDS rounds, each round running every contender in turn; every list is checked against
# rg's. Prints figures; it is not a test.
#   bench/window_table.sh [WORK_FOLDER]
# ROUNDS=3, SIZES="100000 1000000", SHARE_ROUNDS=3 (0: no share rows).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
work=$(mkdir -p "${1:-/tmp/bomcut-window-table}" && cd "${1:-/tmp/bomcut-window-table}" && pwd)
rounds=${ROUNDS:-3}
sizes=${SIZES:-100000 1000000}
share_rounds=${SHARE_ROUNDS:-3}
command -v rg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ripgrep >/dev/null
bench="$root/build/bench"
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOMCUT_TESTS=OFF -DBOMCUT_BENCHMARKS=ON >/dev/null
cmake --build "$bench" -j "${JOBS:-6}" --target bomcut-cli window_search >/dev/null
cli="$bench/src/cli/bomcut-cli" window="$bench/bench/window_search"
trap 'rm -rf "$work/tree" "$work"/o_* "$work"/t_* "$work"/e_*' EXIT

# Runs a contender: its seconds to t_NAME, its sorted list to o_NAME, its errors to e_NAME.
run() {
  local name=$1 start end
  shift
  start=$(now)
  "$@" >"$work/o_$name" 2>"$work/e_$name" || true
  end=$(now)
  echo "$end - $start" | bc -l >>"$work/t_$name"
  sort -o "$work/o_$name" "$work/o_$name"
}
rg_check() { rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$work/tree"; }

echo "machine: $(nproc) cores, $(uname -sr); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A row
for files in $sizes; do
  # 100 files a folder, 10 folders a folder; every 4th file not a .txt, every 10th .txt marked.
  rm -rf "$work/tree"
  make_text_tree "$work/tree" "$files"
  find "$work/tree" >/dev/null  # a warm cache for everyone
  rg_check >/dev/null || true
  names="find walk probes window check rg"
  for name in $names; do : >"$work/t_$name"; done
  : >"$work/t_probes_alone"
  checked=yes
  for _ in $(seq "$rounds"); do
    run find find "$work/tree" -name '*.txt'
    run walk "$window" --no-probe "$work/tree"
    run probes "$window" --probe-only "$work/tree"
    sed -n 's/^probes alone: //p' "$work/e_probes" | cut -d' ' -f1 >>"$work/t_probes_alone"
    run window "$window" "$work/tree"
    run check "$cli" --check "$work/tree"
    run rg rg_check
    for name in window check probes; do cmp -s "$work/o_$name" "$work/o_rg" || checked=NO; done
    [ "$(wc -l <"$work/o_rg")" -gt 0 ] || checked=NO
  done
  for name in $names probes_alone; do eval "t_$name=\$(median <\"\$work/t_$name\")"; done
  marked=$(wc -l <"$work/o_rg")
  overlap=$(ratio "$t_window" "$(echo "$t_walk + $t_probes_alone" | bc -l)")
  echo "== a local tree of $files files ($((files * 3 / 4)) offered, $marked marked), warm, medians of $rounds"
  printf '  find -name                          %7.3f s\n' "$t_find"
  printf '  rg -l                               %7.3f s\n' "$t_rg"
  printf '  window: walk alone                  %7.3f s\n' "$t_walk"
  printf '  window: probes alone (after a walk) %7.3f s\n' "$t_probes_alone"
  printf '  window: search + probe              %7.3f s   %5.2fx find (goal <= 1.5: %s)   %5.2fx rg\n' \
    "$t_window" "$(ratio "$t_window" "$t_find")" "$(verdict "$t_window / $t_find <= 1.5")" \
    "$(ratio "$t_window" "$t_rg")"
  printf '  window / (walk alone + probes alone) %6.2f   (goal <= 0.6: %s)\n' "$overlap" \
    "$(verdict "$overlap <= 0.6")"
  printf '  bomcut-cli --check                  %7.3f s   %5.2fx rg   (goal <= 0.8: %s)\n' \
    "$t_check" "$(ratio "$t_check" "$t_rg")" "$(verdict "$t_check / $t_rg <= 0.8")"
  echo "  the same files from the window, its probes, --check and rg, every round: $checked"
  row[window_$files]="$t_window s vs find $t_find s: $(ratio "$t_window" "$t_find")x"
  row[overlap_$files]=$overlap
  row[check_$files]="$t_check s vs rg $t_rg s: $(ratio "$t_check" "$t_rg")x"
done
rm -rf "$work/tree"

if [ "$share_rounds" -gt 0 ] && command -v wine >/dev/null; then
  echo "== the window under Wine on a share, 1 ms a request (cold: a fresh mount for each)"
  ROUNDS=$share_rounds bash "$root/bench/window_share_benchmark.sh" "$work/share"
fi
echo "== the rows in short"
for files in $sizes; do
  echo "  window search + probe, $files files: ${row[window_$files]}; window / (walk + probes) ${row[overlap_$files]}"
  echo "  bomcut-cli --check, $files files: ${row[check_$files]}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
