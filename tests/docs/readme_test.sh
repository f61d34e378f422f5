#!/usr/bin/env bash
# The README shows the options as the built bomcut-cli prints them: the block after its marker
# line is the real --help output, whoever changes the one or the other.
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
echo "readme: $passed passed, $failed failed"
[ "$failed" = 0 ]
