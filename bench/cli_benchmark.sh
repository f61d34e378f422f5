#!/usr/bin/env bash
# bomcut-cli side by side with the usual shell pipelines, on identical copies, each result
# checked for the same bytes. Prints figures; it is not a test.
#   bench/cli_benchmark.sh [BIN] [FOLDER] [FILES] [MIB]   (works in a fresh folder inside FOLDER)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
bin=${1:-$root/build/bench/src/cli/bomcut-cli}
parent=${2:-/tmp}
files=${3:-100000}
mib=${4:-1024}
[ -x "$bin" ] || { echo "build it first: cmake --build build/bench"; exit 1; }
# The trees are made in a fresh folder inside the one named, and only that is removed.
mkdir -p "$parent"
work=$(mktemp -d "$parent/bomcut-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { echo "$2 - $1" | bc -l; }
# Its ratios to two places, as its figures have always been printed.
ratio() { echo "scale=2; $1 / $2" | bc -l; }
timed() { local start end; start=$(now); "$@" >/dev/null 2>&1 || true; end=$(now); seconds "$start" "$end"; }

echo "(a) one marked file of $mib MiB"
{ printf '\xef\xbb\xbf'; head -c $((mib * 1048576 - 3)) /dev/urandom | tr '\0\r' 'ab'; } >"$work/original"
for name in cli dd sed; do cp "$work/original" "$work/$name"; done
sync
t_cli=$(timed "$bin" -q "$work/cli")
t_dd=$(timed sh -c "dd if='$work/dd' of='$work/dd' bs=1M skip=3 iflag=skip_bytes conv=notrunc status=none && truncate -s -3 '$work/dd'")
t_sed=$(timed sed -i '1s/^\xEF\xBB\xBF//' "$work/sed")
tail -c +4 "$work/original" >"$work/expected"
same=yes
for name in cli dd sed; do cmp -s "$work/expected" "$work/$name" || same=NO; done
printf '  bomcut-cli %8.3f s\n  dd         %8.3f s   cli / dd  = %sx\n  sed -i     %8.3f s   sed / cli = %sx\n  same bytes: %s\n' \
  "$t_cli" "$t_dd" "$(ratio "$t_cli" "$t_dd")" "$t_sed" "$(ratio "$t_sed" "$t_cli")" "$same"
rm -f "$work"/{original,expected,cli,dd,sed}

rounds=${ROUNDS:-3}

echo "(b) a tree of $files files (75% *.txt, 10% of those marked), medians of $rounds rounds"
make_text_tree "$work/original" "$files"
same=yes
: >"$work/t_cli"; : >"$work/t_grep"
for round in $(seq "$rounds"); do
  rm -rf "$work/cli" "$work/grep"
  cp -a "$work/original" "$work/cli"; cp -a "$work/original" "$work/grep"
  sync
  timed "$bin" -q "$work/cli" >>"$work/t_cli"
  timed bash -c "grep -rlZ --include='*.txt' \$'^\\xEF\\xBB\\xBF' '$work/grep' | xargs -0r sed -i '1s/^\\xEF\\xBB\\xBF//'" >>"$work/t_grep"
  diff -r "$work/cli" "$work/grep" >/dev/null || same=NO
done
t_cli=$(median <"$work/t_cli") t_grep=$(median <"$work/t_grep")
printf '  bomcut-cli          %8.3f s\n  grep | xargs sed    %8.3f s   grep / cli = %sx\n  same bytes: %s\n' \
  "$t_cli" "$t_grep" "$(ratio "$t_grep" "$t_cli")" "$same"
if [ "$files" -le 100000 ]; then
  rm -rf "$work/find"; cp -a "$work/original" "$work/find"
  t_find=$(timed find "$work/find" -name '*.txt' -exec sed -i '1s/^\xEF\xBB\xBF//' {} +)
  diff -r "$work/cli" "$work/find" >/dev/null || same=NO
  printf '  find -exec sed      %8.3f s   find / cli = %sx (one round)   same bytes: %s\n' \
    "$t_find" "$(ratio "$t_find" "$t_cli")" "$same"
fi
rm -rf "$work/cli" "$work/grep" "$work/find"

echo "(c) --check on that tree (unchanged), medians of $rounds rounds"
: >"$work/t_check"; : >"$work/t_rg"; : >"$work/t_find"
# The copies above pushed the tree out of the cache: read back once, so that the first contender
# of a single round does not pay for everyone (at 1,000,000 files --check took 9 s, rg 1.9 s).
"$bin" -q --check "$work/original" >/dev/null 2>&1 || true
for round in $(seq "$rounds"); do
  timed "$bin" -q --check "$work/original" >>"$work/t_check"
  timed find "$work/original" -name '*.txt' >>"$work/t_find"
  if command -v rg >/dev/null; then
    timed rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$work/original" >>"$work/t_rg"
  fi
done
found_cli=$({ "$bin" -c "$work/original" 2>/dev/null || true; } | wc -l)
t_check=$(median <"$work/t_check") t_find=$(median <"$work/t_find")
printf '  bomcut-cli --check  %8.3f s (%s files)\n  find -name (walk)   %8.3f s   cli / find = %sx\n' \
  "$t_check" "$found_cli" "$t_find" "$(ratio "$t_check" "$t_find")"
if command -v rg >/dev/null; then
  found_rg=$(rg -l -uuu -E none -g '*.txt' '(?-u)\A\xEF\xBB\xBF' "$work/original" | wc -l)
  t_rg=$(median <"$work/t_rg")
  printf '  rg -l               %8.3f s (%s files)   rg / cli = %sx\n' "$t_rg" "$found_rg" "$(ratio "$t_rg" "$t_check")"
else
  echo "  rg not installed (apt-get install ripgrep)"
fi
# What a run holds beyond what every run holds (an empty folder), a file at a time; and for
# comparison the text of the files' paths, which it no longer keeps.
mkdir -p "$work/empty"
peak() { /usr/bin/time -f %M "$bin" -q --check "$1" 2>&1 >/dev/null | tail -1; }
if [ -x /usr/bin/time ]; then
  rss_tree=$(peak "$work/original") rss_empty=$(peak "$work/empty")
  paths=$(find "$work/original" -name '*.txt' | wc -c)
  printf '  memory of --check: %s KiB peak, %s KiB for an empty folder: %s bytes a file beyond (the paths: %s bytes a file)\n' \
    "$rss_tree" "$rss_empty" "$(( (rss_tree - rss_empty) * 1024 / files ))" "$(( paths / files ))"
fi
# The order of what is printed is the walk's, however many files are probed at once.
order=same
listing() { { "$bin" -c -j"$1" "$work/original" 2>/dev/null || true; } | md5sum; }
reference=$(listing 1)
for jobs in 2 8 64; do
  [ "$(listing "$jobs")" = "$reference" ] || order=DIFFERENT
done
echo "  output with -j1, -j2, -j8, -j64: $order"

echo "(d) --editorconfig -c against -c, on a tree of its own"
ROUNDS=$rounds bash "$root/bench/editorconfig_benchmark.sh" "$bin" "$work" 50000 | sed 1d
