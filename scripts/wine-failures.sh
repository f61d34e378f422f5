# Sourced by scripts/test.sh, and by its test: which failed tests Wine itself failed.
#
# Wine fails now and then, before or after the program it runs, in two ways that a test's log
# tells apart from a fault of ours: about one Wine process in 500 dies of SIGSEGV in Wine's own
# host process as it exits, after its test has passed (scripts/wine-run.sh says so in the
# test's output); and, rarely, on a loaded machine, Wine's launcher cannot create the process
# at all, and says "ShellExecuteEx failed" where the program's output would be. A test is run
# once more only when its own log shows one of these and nothing of its own failed: a failure
# of the test beside Wine's is the test's.
#   failed_in_wine_only LOG TEST   LOG: ctest's LastTest.log; true when TEST is to run again
failed_in_wine_only() {
  local log=$1 test=$2
  awk -v test="$test" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " { mine = substr($0, index($0, ": ") + 2) == test; next }
    !mine { next }
    /^<end of output>$/ { mine = 0; next }
    /^\[  PASSED  \]/ || /(^| )[0-9]+ passed, 0 failed$/ { passed = 1 }
    /^\[  FAILED  \]/ || /^FAILED: / || /(^| )[0-9]+ passed, [1-9][0-9]* failed$/ { failed = 1 }
    /^wine-run: Wine ended with status 139/ { crashed = 1 }
    /ShellExecuteEx failed: / { unstarted = 1 }
    END { exit !(!failed && ((passed && crashed) || unstarted)) }' "$log"
}
