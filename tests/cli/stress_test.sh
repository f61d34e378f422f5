#!/usr/bin/env bash
# Many files handed from the walk to the workers and on to the printing thread, with every
# file reached twice (the tree named twice): each is handled and printed once, and a build with
# a sanitizer says nothing. Rounds of --add, --check, the strip and --check --add, with one
# worker pinned to one CPU (the printing thread and the worker then take turns at every
# moment) and with 64.
#   stress_test.sh BIN [FILES [ROUNDS]]
bin=$1 files=${2:-4000} rounds=${3:-3}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  status: $status, lines: $lines"; head -c 4000 err; echo; fi
}

folders=40
for ((d = 0; d < folders; d++)); do
  mkdir -p "t/d$d"
  for ((f = d; f < files; f += folders)); do printf 'x' >"t/d$d/f$f.txt"; done
done
# Every file as it should be after a run: the text alone, or the mark and the text.
every_file() {
  local want=$1
  [ "$(find t -type f -name '*.txt' | wc -l)" = "$files" ] &&
    [ -z "$(find t -type f -name '*.txt' -exec cat {} + | LC_ALL=C sed "s/$want//g")" ]
}
pinned=()
# The first CPU this test may run on: CPU 0 may be one that a run pinned elsewhere must not use.
cpu=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //; s/[-,].*//')
if command -v taskset >/dev/null && taskset -c "${cpu:-0}" true 2>/dev/null; then
  pinned=(taskset -c "${cpu:-0}")
else
  echo "note: taskset cannot pin here; one worker runs unpinned"
fi

for ((round = 1; round <= rounds; round++)); do
  for jobs in 1 64; do
    run=("$bin")
    [ $jobs = 1 ] && run=("${pinned[@]}" "$bin")
    for step in "-a 0 mark" "-c 1 mark" "strip 0 text" "-c,-a 1 text"; do
      read -r given expected ends <<<"$step"
      args=()
      [ "$given" != strip ] && IFS=, read -ra args <<<"$given"
      "${run[@]}" "${args[@]}" -j $jobs t t >out 2>err
      status=$?
      lines=$(wc -l <out)
      name="round $round, -j $jobs, $given"
      if [ "$ends" = mark ]; then want=$'\xef\xbb\xbfx'; else want=x; fi
      check "$name: exit $expected, each file once, no sanitizer report" eval \
        '[ $status = $expected ] && [ "$lines" = $files ] && [ "$(sort -u out | wc -l)" = $files ] && ! grep -q Sanitizer err'
      check "$name: every file as it should be" every_file "$want"
    done
  done
done

finish "stress tests"
