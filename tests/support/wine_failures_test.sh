#!/usr/bin/env bash
# Which failed Wine tests scripts/test.sh runs again: a failure of Wine's own, and no failure
# of the test beside it. Each log is the shape of ctest's LastTest.log.
#   wine_failures_test.sh SCRIPTS_DIR
set -u
source "$1/wine-failures.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# A log of two tests: "other" (which always passed) and "t", whose output is given.
log_of() {
  printf '%s\n' '1/2 Test: other' 'Output:' '[  PASSED  ] 3 tests.' '<end of output>' \
    '2/2 Test: t' 'Output:'
  printf '%b\n' "$1"
  printf '%s\n' '<end of output>'
}
# expected (again | keep) | the output of "t"
cases=(
  "again|[==========] 2 tests ran.\n[  PASSED  ] 2 tests.\nwine-run: Wine ended with status 139 (SIGSEGV in Wine itself)"
  "again|wine: ShellExecuteEx failed: File not found."
  "again|12 passed, 0 failed\nwine-run: Wine ended with status 139 (SIGSEGV in Wine itself)"
  "keep|wine: ShellExecuteEx failed: File not found.\nFAILED: the file keeps its mark"
  "keep|[  FAILED  ] Strip.KeepsTheRest\nwine: ShellExecuteEx failed: File not found."
  "keep|[  PASSED  ] 1 test.\n[  FAILED  ] 1 test\nwine-run: Wine ended with status 139 (SIGSEGV in Wine itself)"
  "keep|wine-run: Wine ended with status 139 (SIGSEGV in Wine itself)"
  "keep|11 passed, 1 failed\nwine: ShellExecuteEx failed: File not found."
  "keep|[  FAILED  ] Strip.KeepsTheRest"
)
for row in "${cases[@]}"; do
  want=${row%%|*} output=${row#*|}
  log_of "$output" >"$work/log"
  if failed_in_wine_only "$work/log" t; then got=again; else got=keep; fi
  if [ "$got" = "$want" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: '$output': $got, expected $want"; fi
done
# Wine's failure in another test's log is not this test's.
{ printf '%s\n' '1/2 Test: other' 'Output:' 'wine: ShellExecuteEx failed: x' '<end of output>' \
    '2/2 Test: t' 'Output:' '[  FAILED  ] A.B' '<end of output>'; } >"$work/log"
if failed_in_wine_only "$work/log" t; then failed=$((failed + 1)); echo "FAILED: another test's Wine failure made t run again"; else passed=$((passed + 1)); fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
