#!/usr/bin/env bash
# What --gitignore costs: `-c --gitignore` on a repository of FILES files whose .gitignore leaves
# out half the folders, against rg -l (which honours .gitignore), and against `-c` on a tree
# that holds only the files that remain. Medians of ROUNDS rounds, side by side; the lists of
# every round are checked to be the same files. Prints figures; it is not a test.
#   bench/gitignore_benchmark.sh [BIN] [FOLDER] [FILES]   (works in a fresh folder inside FOLDER)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
bin=${1:-$root/build/bench/src/cli/bomcut-cli}
parent=${2:-/tmp}
files=${3:-100000}
rounds=${ROUNDS:-5}
start_cli_benchmark "$bin" "$parent" bomcut-gitignore-bench

# 100 files a folder, 10 folders a folder; the folders d1, d3 ... (every odd one) are ignored,
# and so are the files that are not .txt.
make_text_tree "$work/repo" "$files"
git init -q "$work/repo"
printf 'd*[13579]/\n*.dat\n' >"$work/repo/.gitignore"
# The same files that remain, in a tree of their own, for -c without --gitignore.
mkdir "$work/remain"
(cd "$work/repo" && git ls-files -o --exclude-standard -z | grep -zv '^\.gitignore$' |
  tar --null -T - -cf -) | tar -xf - -C "$work/remain"
find "$work" >/dev/null  # a warm cache for everyone

rg_check() { rg -l --no-ignore-parent -E none -t txt '(?-u)\A\xEF\xBB\xBF' "$work/repo"; }
: >"$work/t_ignore"; : >"$work/t_remain"; : >"$work/t_rg"; : >"$work/t_all"
same=yes
for round in $(seq "$rounds"); do
  timed_into "$work/t_ignore" "$work/o_ignore" "$bin" -c --gitignore "$work/repo"
  timed_into "$work/t_remain" "$work/o_remain" "$bin" -c "$work/remain"
  timed_into "$work/t_all" "$work/o_all" "$bin" -c "$work/repo"
  command -v rg >/dev/null && timed_into "$work/t_rg" "$work/o_rg" rg_check
  sort "$work/o_ignore" >"$work/s_ignore"
  sed "s|^$work/remain/|$work/repo/|" "$work/o_remain" | sort | cmp -s - "$work/s_ignore" || same=NO
  if command -v rg >/dev/null; then sort "$work/o_rg" | cmp -s - "$work/s_ignore" || same=NO; fi
  [ -s "$work/s_ignore" ] || same=NO
done
t_ignore=$(median <"$work/t_ignore")
t_remain=$(median <"$work/t_remain")
t_all=$(median <"$work/t_all")
printf 'a repository of %s files, half of them ignored; medians of %s rounds, %s cores, load %s\n' \
  "$files" "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  -c --gitignore           %7.3f s (%s files)\n' "$t_ignore" "$(wc -l <"$work/o_ignore")"
printf '  -c on what remains       %7.3f s   gitignore / this = %.2fx\n' "$t_remain" "$(ratio "$t_ignore" "$t_remain")"
printf '  -c on the whole tree     %7.3f s   gitignore / this = %.2fx\n' "$t_all" "$(ratio "$t_ignore" "$t_all")"
if command -v rg >/dev/null; then
  t_rg=$(median <"$work/t_rg")
  printf '  rg -l                    %7.3f s   gitignore / rg = %.2fx (goal <= 1.0x: %s)\n' "$t_rg" \
    "$(ratio "$t_ignore" "$t_rg")" "$(verdict "$t_ignore <= $t_rg")"
fi
echo "  the same files from every contender, in every round: $same"
