#!/usr/bin/env bash
# Builds everything and runs every suite: natively (with sanitizers), the Windows builds under
# Wine on a private display and prefix, and the release check. Installs what is missing first.
# Every suite runs whatever became of the others; the last lines name each suite and how it
# ended, and the run fails when any suite failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
summary=$root/build/test-summary.txt
mkdir -p "$root/build" && rm -f "$summary"
bash "$root/scripts/setup.sh" || { echo "test.sh: the set-up failed: nothing was built or run" >&2; exit 1; }

jobs=${BOMCUT_JOBS:-$(nproc)}
logs=$root/build/logs
rm -rf "$logs" && mkdir -p "$logs"
: >"$summary"
# One line a suite, as it ends: "passed", "FAILED" or "not run", and why.
say() { printf '%-8s %s\n' "$1" "$2" >>"$summary"; }

# The Windows suites need Wine's 64-bit loader alone for win64; win32 needs the 32-bit one.
source "$root/scripts/wine-env.sh"

echo "== build"
built=()
for tree in linux linux-tsan win64 win32; do
  if bash "$root/scripts/build.sh" "$tree"; then built+=("$tree"); else
    echo "== the build of $tree failed: its suite does not run"
    say FAILED "build of $tree"
  fi
done
is_built() { [[ " ${built[*]} " == *" $1 "* ]]; }

# A sanitizer's report fails the suite, whichever program it comes from: each sanitizer stops
# at its first report with an exit status of its own, and writes the report to a file too, so
# that one from a program that a shell test starts without looking at its status (a run raced
# against another) fails the suite as well.
reports=$root/build/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
# The reports of the sanitizers named; false when there is one.
sanitizer_reports() {
  local report sanitizer found=0
  for sanitizer in "$@"; do
    for report in "$reports/$sanitizer".*; do
      [ -e "$report" ] || continue
      echo "== sanitizer report: $report"
      cat "$report"
      found=1
    done
  done
  [ $found = 0 ]
}
# The tests' temporary files, in one folder of this run's that goes with it, whatever became of
# the tests: one killed by its hang guard cleans up nothing. It is not under the build tree,
# which is inside a repository, and some tests need a folder outside any. A folder of a run
# that was itself killed is removed by the next run: its owner is this user and its process
# is gone.
for stale in "${TMPDIR:-/tmp}"/bomcut-tests.*; do
  [ -d "$stale" ] && [ ! -L "$stale" ] && [ -O "$stale" ] && [ -f "$stale/.pid" ] || continue
  kill -0 "$(cat "$stale/.pid")" 2>/dev/null || rm -rf "$stale"
done
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/bomcut-tests.XXXXXX")
# Open to be passed through: some tests run a case as another user, in a folder of its own.
chmod 755 "$run_tmp"
echo $$ >"$run_tmp/.pid"
trap 'rm -rf "$run_tmp"' EXIT
# Each suite keeps its rewrites' records apart from the user's own and from the other suites':
# every run repairs the records it finds, and a record of the user's would be reported in every
# test's output. (The Windows suites keep theirs in their own Wine prefix.)
suite_folders() {
  rm -rf "$root/build/state/$1" && mkdir -p "$root/build/state/$1" "$run_tmp/$1"
  export XDG_STATE_HOME=$root/build/state/$1 TMPDIR=$run_tmp/$1
}

native_asan() {
  suite_folders linux
  export ASAN_OPTIONS="halt_on_error=1:exitcode=65:log_path=$reports/asan"
  export UBSAN_OPTIONS="halt_on_error=1:exitcode=66:print_stacktrace=1:log_path=$reports/ubsan"
  local status=0
  (cd "$root/build/linux" && ctest --output-on-failure -j "$jobs") || status=1
  sanitizer_reports asan ubsan || status=1
  return $status
}
native_tsan() {
  suite_folders linux-tsan
  export TSAN_OPTIONS="halt_on_error=1:exitcode=67:log_path=$reports/tsan"
  local status=0
  (cd "$root/build/linux-tsan" && ctest --output-on-failure -j "$jobs" \
     -L '^(engine_tests|engine_process_tests|search_tests|search_deep_tree_tests|cli_unit_tests|cli)$') ||
    status=1
  sanitizer_reports tsan || status=1
  return $status
}

source "$root/scripts/wine-failures.sh"
wine_tests() {
  local dir=$root/build/$1 test again=()
  suite_folders "$1"
  (cd "$dir" && ctest --output-on-failure -j "$jobs") && return 0
  [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] || return 1
  while IFS= read -r test; do
    test=${test#*:}
    failed_in_wine_only "$dir/Testing/Temporary/LastTest.log" "$test" || return 1
    again+=("$(printf '%s' "$test" | sed 's%[][\.^$*+?(){}|/]%\\&%g')")
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  [ ${#again[@]} -gt 0 ] || return 1
  echo "== Wine itself failed in these tests (a crash at exit after a pass, or a process it could not start), and nothing of theirs did; run once more: ${again[*]}"
  (cd "$dir" && ctest --output-on-failure -R "^($(IFS='|'; echo "${again[*]}"))\$")
}
# Both Windows suites, one after the other on one display: a test's key strokes go to whatever
# has the focus there.
windows_suites() {
  local arch
  trap wine_env_stop EXIT
  if ! wine_env_start; then
    for arch in win64 win32; do
      is_built "$arch" && say FAILED "Windows tests ($arch, under Wine): Wine could not start (see above)"
    done
    return 1
  fi
  wine_env_keep_alive "$root/build/win64/tests/wine_keeper.exe"
  for arch in win64 win32; do
    if ! is_built "$arch"; then say "not run" "Windows tests ($arch, under Wine): their build failed"; continue; fi
    if [ "$arch" = win32 ] && ! $wine_env_32bit; then
      echo "== Windows tests (win32): not run: $wine_env_32bit_why"
      say "not run" "Windows tests (win32, under Wine): $wine_env_32bit_why; the win32 build was built, and the release check checks its programs"
      continue
    fi
    echo "== Windows tests ($arch, under Wine)"
    if wine_tests "$arch"; then say passed "Windows tests ($arch, under Wine)"; else
      say FAILED "Windows tests ($arch, under Wine)"; fi
  done
}

release_check() {
  suite_folders release
  local version
  version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  # The release is built twice, the second time from a copy of the same sources in another
  # folder, with clean build trees both times, and under another umask: the check compares
  # what the two wrote.
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
  local again=$root/build/release-again
  release() {
    local tree=$1 log=$2
    bash "$tree/scripts/release.sh" --trial >"$log" 2>&1 || { cat "$log"; false; }
  }
  copy_sources() {
    rm -rf "$again" && mkdir -p "$again"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
       tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$again"
  }
  { (umask 002 && release "$root" "$logs/release-build.log") &&
      (umask 077 && copy_sources && release "$again" "$logs/release-again-build.log"); } &&
    bash "$root/tests/release/release_test.sh" "$root/dist" "$version" "$root/build/release" \
      "$again/dist"
}

# The three lanes run side by side: the native suites are mostly processor, the Windows ones
# mostly waiting for Wine and its windows, the release mostly compiler. Each writes its own
# log, printed whole once the lane ends, so that nothing of one is mixed into another's.
lane() {
  local name=$1; shift
  ("$@") >"$logs/$name.log" 2>&1
}
native_lane() {
  if ! is_built linux; then say "not run" "native tests (ASan, UBSan): their build failed"
  else
    echo "== native tests (address and undefined-behaviour sanitizers)"
    if native_asan; then say passed "native tests (ASan, UBSan)"; else say FAILED "native tests (ASan, UBSan)"; fi
  fi
  if ! is_built linux-tsan; then say "not run" "native tests (TSan): their build failed"
  else
    echo "== native engine, search and command-line tests (thread sanitizer)"
    if native_tsan; then say passed "native tests (TSan)"; else say FAILED "native tests (TSan)"; fi
  fi
}
release_lane() {
  echo "== release"
  if release_check; then say passed "release check (built twice, compared)"; else say FAILED "release check"; fi
}

echo "== the native, Windows and release suites, side by side (logs in build/logs)"
lane native native_lane &
pids=($!)
lane windows windows_suites &
pids+=($!)
lane release release_lane &
pids+=($!)
names=(native windows release)
for i in 0 1 2; do
  wait "${pids[$i]}"
  cat "$logs/${names[$i]}.log"
done

echo "== summary"
cat "$summary"
! grep -q '^FAILED' "$summary"
