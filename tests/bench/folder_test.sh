#!/usr/bin/env bash
# A benchmark pointed at a folder of the user's works in a folder of its own inside it, and
# leaves the user's files, and nothing else, behind.
#   folder_test.sh SEARCH_BENCHMARK STRIP_BENCHMARK
set -u
search=$1 strip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
contents() { (cd "$1" && find . | sort && cat keep.txt sub/keep.txt); }

# benchmark|its arguments after the folder
for row in "search_benchmark|$search|300" "strip_benchmark|$strip|1"; do
  IFS='|' read -r name program size <<<"$row"
  folder=$work/$name
  mkdir -p "$folder/sub" && echo mine >"$folder/keep.txt" && echo mine too >"$folder/sub/keep.txt"
  before=$(contents "$folder")
  "$program" "$folder" "$size" >"$work/$name.out" 2>&1
  status=$?
  check "$name in a folder of the user's: done (status $status)" test "$status" = 0
  check "$name in a folder of the user's: its files are there, and only they" \
    test "$(contents "$folder")" = "$before"
  check "$name: a folder that does not exist yet is made, and left empty" \
    eval '"$program" "$work/new-$name" "$size" >/dev/null 2>&1 && [ -z "$(ls -A "$work/new-$name")" ]'
done

echo "benchmark folders: $passed passed, $failed failed"
[ "$failed" = 0 ]
