#!/usr/bin/env bash
# The strip on Windows, under Wine: bomcut-cli.exe and the window's strips (bench/window_strip,
# the engine as the window calls it) against a plain program that strips the same files one
# after the other (bench/plain_strip), on trees of small marked files, round after round side
# by side, each on a fresh copy, each result checked byte for byte. Prints medians and ratios;
# it is not a test.
#   bench/wine_strip_benchmark.sh [WINDOWS_BUILD] [FOLDER] [FILES...]   (default 1000 10000)
# WINDOWS_BUILD is a tree of the Windows build with the benchmark programs built in it
# (default build/win64). The window's strips are timed twice: as the window strips a listed file
# (taken as found when it is as the search saw it), and with --unseen, as a list that kept
# nothing of the search (each file's name asked again). BEFORE_CLI names another
# bomcut-cli.exe (an older build) to time beside this one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
build=${1:-$root/build/win64}
parent=${2:-$root/build}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000)
rounds=${ROUNDS:-5}
cli=$build/src/cli/bomcut-cli.exe window=$build/bench/window_strip.exe plain=$build/bench/plain_strip.exe
for program in "$cli" "$window" "$plain"; do
  [ -f "$program" ] ||
    { echo "build it first: cmake --build $build --target bomcut-cli window_strip plain_strip"; exit 1; }
done
mkdir -p "$parent"
parent=$(cd "$parent" && pwd)
work=$(mktemp -d "$parent/bomcut-wine-strip-XXXXXX")
source "$root/scripts/wine-env.sh"
# One Wine server for every run, so that none pays for starting it.
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start
wineserver -k 2>/dev/null || true
wineserver -p
winpath() { echo "Z:${1//\//\\}"; }

# FILES small marked .txt files, 100 a folder, and the same files as they are to end.
make_trees() {
  python3 - "$work/original" "$work/expected" "$1" <<'PY'
import os, sys
original, expected, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(files):
    sub = os.path.join("d%d" % (i // 1000), "s%d" % (i // 100 % 10))
    text = b"line of text %d\n" % i
    for root, mark in ((original, b"\xef\xbb\xbf"), (expected, b"")):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
        with open(os.path.join(root, sub, "f%d.txt" % i), "wb") as f:
            f.write(mark + text)
PY
}

# Runs one contender on a fresh copy: appends the seconds of the whole run (Wine's start
# included) and, for the programs that time themselves, the seconds they give, and checks the
# tree it left.
run() {
  local name=$1 start end out; shift
  rm -rf "$work/tree" && cp -r "$work/original" "$work/tree"
  sync
  start=$(now)
  out=$(wine "$@" 2>/dev/null | tr -d '\r')
  end=$(now)
  echo "$end - $start" | bc -l >>"$work/whole_$name"
  [[ "$out" =~ stripped\ in\ ([0-9.]+)\ s ]] && echo "${BASH_REMATCH[1]}" >>"$work/self_$name"
  diff -rq "$work/tree" "$work/expected" >/dev/null || ok=NO
  # Wine hands the output back before the program has let go of everything: the next one is
  # not to run beside the end of this one.
  for _ in $(seq 300); do pgrep -f "${work##*/}" >/dev/null || break; sleep 0.05; done
}

echo "Wine $(wine --version 2>/dev/null), $(basename "$build"), medians of $rounds rounds, $(nproc) cores"
for files in "${counts[@]}"; do
  rm -rf "$work/original" "$work/expected"
  make_trees "$files"
  rm -f "$work"/whole_* "$work"/self_*
  ok=yes
  tree=$(winpath "$work/tree")
  for round in $(seq "$rounds"); do
    run plain "$plain" "$tree"
    run cli "$cli" -q "$tree"
    [ -z "${BEFORE_CLI:-}" ] || run cli_before "$BEFORE_CLI" -q "$tree"
    run window "$window" "$tree"
    run unseen "$window" --unseen "$tree"
  done
  plain_whole=$(median <"$work/whole_plain") plain_self=$(median <"$work/self_plain")
  cli_whole=$(median <"$work/whole_cli") window_self=$(median <"$work/self_window")
  printf '%s small marked files\n' "$files"
  printf '  plain program    %8.3f s (its own walk and strips %.3f s)\n' "$plain_whole" "$plain_self"
  printf '  bomcut-cli.exe   %8.3f s   cli / plain = %sx\n' "$cli_whole" "$(ratio "$cli_whole" "$plain_whole")"
  if [ -n "${BEFORE_CLI:-}" ]; then
    before_whole=$(median <"$work/whole_cli_before")
    printf '  bomcut-cli.exe before %8.3f s   before / plain = %sx\n' "$before_whole" \
      "$(ratio "$before_whole" "$plain_whole")"
  fi
  unseen_self=$(median <"$work/self_unseen")
  printf "  window's strips  %8.3f s   window / plain's walk and strips = %sx\n" "$window_self" \
    "$(ratio "$window_self" "$plain_self")"
  printf "  same, unseen     %8.3f s   unseen / plain's walk and strips = %sx\n" "$unseen_self" \
    "$(ratio "$unseen_self" "$plain_self")"
  printf '  every tree left as the plain program leaves it: %s\n' "$ok"
done
