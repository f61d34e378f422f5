#!/usr/bin/env bash
# Builds everything and runs every test: natively (with sanitizers), and the Windows builds
# under Wine on a private display and prefix. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

jobs=${BOMCUT_JOBS:-$(nproc)}
status=0

# A sanitizer's report fails the run, whichever program it comes from: each sanitizer stops at
# its first report with an exit status of its own, and writes the report to a file too, so
# that one from a program that a shell test starts without looking at its status (a run raced
# against another) fails the run as well.
reports=$root/build/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:exitcode=65:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=66:print_stacktrace=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="halt_on_error=1:exitcode=67:log_path=$reports/tsan"
# The reports of the sanitizers named.
sanitizer_reports() {
  local report sanitizer
  for sanitizer in "$@"; do
    for report in "$reports/$sanitizer".*; do
      [ -e "$report" ] || continue
      echo "== sanitizer report: $report"
      cat "$report"
      status=1
    done
  done
}
# Each suite keeps its rewrites' records apart from the user's own and from the other suites':
# every run repairs the records it finds, and a record of the user's would be reported in every
# test's output. (The Windows suites keep theirs in their own Wine prefix.)
state_folder() {
  rm -rf "$root/build/state/$1" && mkdir -p "$root/build/state/$1" && echo "$root/build/state/$1"
}
echo "== native tests (address and undefined-behaviour sanitizers)"
(export XDG_STATE_HOME=$(state_folder linux) && cd "$root/build/linux" && ctest --output-on-failure -j "$jobs") || status=1
sanitizer_reports asan ubsan
echo "== native engine, search and command-line tests (thread sanitizer)"
(export XDG_STATE_HOME=$(state_folder linux-tsan) && cd "$root/build/linux-tsan" &&
   ctest --output-on-failure -j "$jobs" \
     -L '^(engine_tests|engine_process_tests|search_tests|search_deep_tree_tests|cli_unit_tests|cli)$') ||
  status=1
sanitizer_reports tsan
unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

source "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start
wine_env_keep_alive "$root/build/win32/tests/wine_keeper.exe"
# Wine itself fails now and then, before or after the program it runs, in two ways that the
# log tells apart from a fault of ours: about one Wine process in 500 dies of SIGSEGV in Wine's
# own host process as it exits, after its test has passed (scripts/wine-run.sh says so in the
# test's output); and, rarely, on a loaded machine, Wine's launcher cannot create the process
# at all, and says "ShellExecuteEx failed" where the program's output would be: not one line of
# ours has run then. A test that failed in one of these ways, and no other, is run once more,
# and the log says so.
failed_in_wine_only() {
  local log=$1 test=$2
  awk -v test="$test" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, ": ") + 2) == test { mine = 1; next }
    mine && /^<end of output>$/ { exit }
    mine && (/^\[  PASSED  \]/ || / [0-9]+ passed, 0 failed$/) { passed = 1 }
    mine && /^\[  FAILED  \]/ { failed = 1 }
    mine && /^wine-run: Wine ended with status 139/ { crashed = passed }
    mine && /ShellExecuteEx failed: / { unstarted = 1 }
    END { exit !((passed && crashed && !failed) || unstarted) }' "$log"
}
wine_tests() {
  local dir=$1 test again=()
  (cd "$dir" && ctest --output-on-failure -j "$jobs") && return 0
  [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] || return 1
  while IFS= read -r test; do
    test=${test#*:}
    failed_in_wine_only "$dir/Testing/Temporary/LastTest.log" "$test" || return 1
    again+=("$(printf '%s' "$test" | sed 's%[][\.^$*+?(){}|/]%\\&%g')")
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  [ ${#again[@]} -gt 0 ] || return 1
  echo "== Wine itself failed in these tests (a crash at exit after a pass, or a process it could not start); run once more: ${again[*]}"
  (cd "$dir" && ctest --output-on-failure -R "^($(IFS='|'; echo "${again[*]}"))\$")
}
for dir in win64 win32; do
  echo "== Windows tests ($dir, under Wine)"
  wine_tests "$root/build/$dir" || status=1
done

echo "== release"
export XDG_STATE_HOME=$(state_folder release)
wine_env_stop
trap - EXIT
version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The release is built twice, the second time from a copy of the same sources in another
# folder, with clean build trees both times, and under another umask: the check compares what
# the two wrote.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
again=$root/build/release-again
release() {
  local tree=$1 log=$2
  bash "$tree/scripts/release.sh" >"$log" 2>&1 || { cat "$log"; false; }
}
copy_sources() {
  rm -rf "$again" && mkdir -p "$again"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$again"
}
{ (umask 002 && release "$root" "$root/build/release.log") &&
    (umask 077 && copy_sources && release "$again" "$root/build/release-again.log"); } &&
  bash "$root/tests/release/release_test.sh" "$root/dist" "$version" "$root/build/release" \
    "$again/dist" || status=1
exit $status
