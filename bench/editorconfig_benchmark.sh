#!/usr/bin/env bash
# What --editorconfig adds to --check: a tree of FILES files in folders of 100, checked with
# `-c` and with `--editorconfig -c` side by side, medians of ROUNDS rounds, and the ratio. Once
# with declarations that say one charset for every file ([*]), and once with sections by name,
# which the library is asked about file by file. Each pair of runs must list the same files.
# Prints figures; it is not a test.
#   bench/editorconfig_benchmark.sh [BIN] [FOLDER] [FILES]   (works in a fresh folder inside FOLDER)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/bench_common.sh"
bin=${1:-$root/build/bench/src/cli/bomcut-cli}
parent=${2:-/tmp}
files=${3:-50000}
rounds=${ROUNDS:-5}
[ -x "$bin" ] || { echo "build it first: cmake --build build/bench"; exit 1; }
mkdir -p "$parent"
work=$(mktemp -d "$parent/bomcut-ec-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() { local start end; start=$(now); "$@" >/dev/null 2>&1 || true; end=$(now); echo "$end - $start" | bc -l; }
# The processor time (user + system) of the run: on a machine that other work shares, a steadier
# figure than the time on the clock.
cpu() { /usr/bin/time -f '%U + %S' -o "$work/.cpu" "$@" >/dev/null 2>&1 || true; tail -1 "$work/.cpu" | bc -l; }

# Every tenth file carries the mark, so that both runs have files to list.
python3 - "$work/tree" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    folder = os.path.join(root, "d%d" % (i // 1000), "s%d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%d.txt" % i), "wb") as f:
        f.write((b"\xef\xbb\xbf" if i % 10 == 0 else b"") + b"line of text %d\n" % i)
PY

echo "--editorconfig -c against -c, $files files, medians of $rounds rounds"
for declarations in '[*]\ncharset = utf-8\n\n[*.md]\nindent_style = tab\n' \
                    '[*.{txt,text}]\ncharset = utf-8\n\n[*.md]\ncharset = utf-8-bom\n'; do
  printf "root = true\n$declarations" >"$work/tree/.editorconfig"
  : >"$work/t_check"; : >"$work/t_ec"; : >"$work/c_check"; : >"$work/c_ec"
  for round in $(seq "$rounds"); do
    timed "$bin" -q -c "$work/tree" >>"$work/t_check"
    timed "$bin" -q --editorconfig -c "$work/tree" >>"$work/t_ec"
    cpu "$bin" -q -c "$work/tree" >>"$work/c_check"
    cpu "$bin" -q --editorconfig -c "$work/tree" >>"$work/c_ec"
  done
  same=yes
  [ "$({ "$bin" -c "$work/tree" 2>/dev/null || true; } | md5sum)" = \
    "$({ "$bin" --editorconfig -c -0 "$work/tree" 2>/dev/null || true; } | tr '\0' '\n' | md5sum)" ] || same=NO
  t_check=$(median <"$work/t_check") t_ec=$(median <"$work/t_ec")
  c_check=$(median <"$work/c_check") c_ec=$(median <"$work/c_ec")
  printf '  %s\n    -c                 %8.3f s (processor %.3f s)\n    --editorconfig -c  %8.3f s (processor %.3f s)   ratio %sx (processor %sx)   same files: %s\n' \
    "$(printf "$declarations" | grep '^\[' | head -1) charset = utf-8 ..." "$t_check" "$c_check" \
    "$t_ec" "$c_ec" "$(echo "scale=2; $t_ec / $t_check" | bc -l)" \
    "$(echo "scale=2; $c_ec / $c_check" | bc -l)" "$same"
done
