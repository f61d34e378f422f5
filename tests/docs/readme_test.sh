#!/usr/bin/env bash
# The README shows the options as the built bomcut-cli prints them: the block after its marker
# line is the real --help output, whoever changes the one or the other; and the names of the
# release's files are those of the version built.
#   readme_test.sh README.md BIN
set -u
readme=$1 bin=$2
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
block=$(awk '/^<!-- The output of bomcut-cli --help/ { marked = 1; next }
             marked && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$readme")
help=$("$bin" --help)
check "the README has the --help block" test -n "$block"
check "the README's option block is the --help output
$(diff <(printf '%s\n' "$block") <(printf '%s\n' "$help"))" test "$block" = "$help"
# Every name that carries a version (the release's files, its tag, "Release N") carries this
# one: a release does not leave the README naming the last one's files.
version=$("$bin" --version | head -1 | sed -n 's/^bomcut-cli //p')
check "bomcut-cli --version names a version ($version)" test -n "$version"
versioned=$(grep -noE 'bomcut-[0-9]+\.[0-9]+\.[0-9]+|bomcut-cli_[0-9]+\.[0-9]+\.[0-9]+|\bv[0-9]+\.[0-9]+\.[0-9]+|[Rr]elease [0-9]+\.[0-9]+\.[0-9]+' "$readme")
check "the README names its release's files" test -n "$versioned"
while IFS=: read -r line name; do
  check "README line $line names $version, not $name" test "${name##*[-_v ]}" = "$version"
done <<<"$versioned"
echo "readme: $passed passed, $failed failed"
[ "$failed" = 0 ]
