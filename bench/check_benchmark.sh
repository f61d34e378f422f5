#!/usr/bin/env bash
# bomcut-cli --check against rg -l and find on one tree, round after round side by side, each
# round's lists checked to be the same files. Prints medians; it is not a test.
#   bench/check_benchmark.sh [BIN] [FOLDER] [FILES] [OTHER_BIN]
# OTHER_BIN, when given, is another build of bomcut-cli run in the same rounds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
bin=${1:-$root/build/bench/src/cli/bomcut-cli}
parent=${2:-/tmp}
files=${3:-100000}
other=${4:-}
rounds=${ROUNDS:-5}
start_cli_benchmark "$bin" "$parent" bomcut-check

# 100 files a folder, 10 folders a folder; every 4th file not a .txt, every 10th .txt marked.
make_text_tree "$work/tree" "$files"
find "$work/tree" >/dev/null  # a warm cache for everyone

rg_check() { rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$work/tree"; }
same=yes
contenders="cli rg find"
[ -n "$other" ] && contenders="cli other rg find"
for name in $contenders; do : >"$work/t_$name"; done
for round in $(seq "$rounds"); do
  timed_into "$work/t_cli" "$work/o_cli" "$bin" --check "$work/tree"
  [ -n "$other" ] && timed_into "$work/t_other" "$work/o_other" "$other" --check "$work/tree"
  command -v rg >/dev/null && timed_into "$work/t_rg" "$work/o_rg" rg_check
  timed_into "$work/t_find" "$work/o_find" find "$work/tree" -name '*.txt'
  sort "$work/o_cli" >"$work/s_cli"
  if command -v rg >/dev/null; then
    sort "$work/o_rg" | cmp -s - "$work/s_cli" || same=NO
  fi
  [ -n "$other" ] && { cmp -s "$work/o_other" "$work/o_cli" || same=NO; }
done
t_cli=$(median <"$work/t_cli")
printf 'a tree of %s files, medians of %s rounds, %s cores, load %s\n' "$files" "$rounds" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  bomcut-cli --check  %7.3f s (%s files)\n' "$t_cli" "$(wc -l <"$work/o_cli")"
if [ -n "$other" ]; then
  t_other=$(median <"$work/t_other")
  printf '  the other build     %7.3f s   / this = %.2fx\n' "$t_other" "$(echo "$t_other / $t_cli" | bc -l)"
fi
if command -v rg >/dev/null; then
  t_rg=$(median <"$work/t_rg")
  # Each round's own ratio, the two run side by side in it: the spread that the load leaves.
  spread=$(paste "$work/t_cli" "$work/t_rg" | awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (r > hi) hi = r }
    END { printf "%.2f-%.2fx", lo, hi }')
  printf '  rg -l               %7.3f s   this / rg = %.2fx, rounds %s (goal: 0.8x at most: %s)\n' "$t_rg" \
    "$(echo "$t_cli / $t_rg" | bc -l)" "$spread" "$(verdict "$t_cli <= 0.8 * $t_rg")"
fi
t_find=$(median <"$work/t_find")
printf '  find -name (walk)   %7.3f s   this / find = %.2fx\n' "$t_find" "$(echo "$t_cli / $t_find" | bc -l)"
echo "  the same files from every contender, in every round: $same"
