# What the benchmark scripts share; sourced, not run.

now() { date +%s.%N; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }
# "met" when the bc comparison given holds.
verdict() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo MISSED; }

# A tree of FILES small files under ROOT: 100 files a folder, 10 folders a folder, every 4th
# file not a .txt, every 40th file a marked .txt.
make_text_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    folder = os.path.join(root, "d%d" % (i // 1000), "s%d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    text = i % 4 != 3
    name = "f%d.%s" % (i, "txt" if text else "dat")
    with open(os.path.join(folder, name), "wb") as f:
        f.write((b"\xef\xbb\xbf" if text and i % 40 == 0 else b"") + b"line of text %d\n" % i)
PY
}
