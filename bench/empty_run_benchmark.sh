#!/usr/bin/env bash
# What every run pays before its first file: `bomcut-cli -c` on an empty folder beside `rg -l`
# on the same folder, RUNS runs of each a round, taking turns; the figures are medians over the
# rounds of the milliseconds a run. Prints figures; it is not a test.
#   bench/empty_run_benchmark.sh BOMCUT_CLI [WORK_FOLDER]   (ROUNDS=5, RUNS=20)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
bin=$1
rounds=${ROUNDS:-5} runs=${RUNS:-20}
mkdir -p "${2:-/tmp}"
work=$(mktemp -d "${2:-/tmp}/bomcut-empty-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
# Milliseconds a run of the command, over $runs runs.
per_run() {
  local start end
  start=$(now)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || true; done
  end=$(now)
  echo "($end - $start) * 1000 / $runs" | bc -l
}
same=yes
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    per_run "$bin" -c "$work/empty" >>"$work/t_cli"
    per_run rg -l x "$work/empty" >>"$work/t_rg"
  else
    per_run rg -l x "$work/empty" >>"$work/t_rg"
    per_run "$bin" -c "$work/empty" >>"$work/t_cli"
  fi
  # Both find nothing there, and say so by their status: 0 and 1.
  status=0
  "$bin" -c "$work/empty" >"$work/o_cli" 2>/dev/null || status=$?
  [ "$status" = 0 ] && [ ! -s "$work/o_cli" ] || same=NO
  if rg -l x "$work/empty" >"$work/o_rg" 2>/dev/null || [ -s "$work/o_rg" ]; then same=NO; fi
done
cli=$(median <"$work/t_cli") rg=$(median <"$work/t_rg")
printf 'an empty folder, %s runs a round, medians of %s rounds, load %s\n' "$runs" "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  bomcut-cli -c  %6.2f ms a run   (goal: 10 ms at most on a quiet machine: %s)\n' "$cli" \
  "$(verdict "$cli <= 10")"
printf '  rg -l          %6.2f ms a run   bomcut-cli / rg = %.2fx (goal: 2x at most: %s)\n' "$rg" \
  "$(ratio "$cli" "$rg")" "$(verdict "$cli <= 2 * $rg")"
echo "  nothing listed by either, and a status that says so, every round: $same"
