# What the benchmark scripts share; sourced, not run.

now() { date +%s.%N; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }
# "met" when the bc comparison given holds.
verdict() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo MISSED; }

# A tree of FILES small files under ROOT: 100 files a folder, 10 folders a folder, every 4th
# file not a .txt; every 40th file a marked .txt or, with EVERY, every EVERY-th .txt marked.
#   make_text_tree ROOT FILES [EVERY]
make_text_tree() {
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import os, sys
root, files, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files):
    folder = os.path.join(root, "d%d" % (i // 1000), "s%d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    text = i % 4 != 3
    mark = text and ((i // 4 * 3 + i % 4) % every == 0 if every else i % 40 == 0)
    name = "f%d.%s" % (i, "txt" if text else "dat")
    with open(os.path.join(folder, name), "wb") as f:
        f.write((b"\xef\xbb\xbf" if mark else b"") + b"line of text %d\n" % i)
PY
}

# How a benchmark of a built bomcut-cli begins: BIN is there, ripgrep is installed where it can
# be, and $work is a fresh folder named NAME-... inside PARENT, removed at the end unless KEEP
# is set.
#   start_cli_benchmark BIN PARENT NAME
start_cli_benchmark() {
  [ -x "$1" ] || { echo "build it first: cmake --build build/bench"; exit 1; }
  if ! command -v rg >/dev/null; then
    sudo -n apt-get install -y ripgrep >/dev/null 2>&1 || apt-get install -y ripgrep >/dev/null 2>&1 ||
      echo "(rg not installed, and it could not be)"
  fi
  mkdir -p "$2"
  work=$(mktemp -d "$2/$3-XXXXXX")
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
}

# Runs a command, its output to the file OUT, and appends its seconds to the file TIMES.
#   timed_into TIMES OUT COMMAND...
timed_into() {
  local times=$1 out=$2 start end; shift 2
  start=$(now); "$@" >"$out" 2>/dev/null || true; end=$(now)
  echo "$end - $start" | bc -l >>"$times"
}
