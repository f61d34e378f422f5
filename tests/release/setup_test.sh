#!/usr/bin/env bash
# Every command that the scripts and the test scripts call is installed by scripts/setup.sh:
# it comes from a package on its list (or one that such a package depends on directly), or
# from what every Debian system has (the essential and the required packages, which even a
# minimal debootstrap installs). A tool that only happens to be on the
# build machine fails here, before a fresh machine finds it missing half way through a run.
#   setup_test.sh
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
# The system's own folders: a tool in /usr/local or a user's folder (a shim, a copy in ~/bin)
# is not what a fresh machine has, and one found only there fails.
system_path=/usr/sbin:/usr/bin:/sbin:/bin
local_path=/usr/local/sbin:/usr/local/bin

# The words in the place of a command: at the start of a line or of a pipeline, a list, a
# command substitution or a group, or after a word that runs the next one.
called_words() {
  sed -E 's/(^|[[:space:]])#.*$//' "$1" |
    grep -oE "(^|[|;&({!]|\\\$\\(|\\b(then|do|else|exec|eval|command|xargs|time|nohup|timeout [0-9.]+|-c|sudo)[[:space:]]+['\"]?)[[:space:]]*[a-zA-Z][a-zA-Z0-9_.+-]*" |
    grep -oE '[a-zA-Z][a-zA-Z0-9_.+-]*$'
}
# Functions that a script defines are no commands, whatever they are called.
defined_functions() { sed -nE 's/^[[:space:]]*([a-zA-Z_][a-zA-Z0-9_-]*)[[:space:]]*\(\)[[:space:]]*\{?.*/\1/p' "$@"; }

# The package that owns a file, by its own name or, for a link (an alternative, merged /usr),
# by where it leads.
owner_of() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")" "${path/#\/usr\/bin/\/bin}" "${path/#\/usr\/sbin/\/sbin}"; do
    dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}

# ACCEPTED LIST...: the packages whose commands may be called: those listed, what they depend
# on directly, and the essential and required set.
accept() {
  local -n into=$1; shift
  local package dependency essential priority
  for package in "$@"; do
    into[$package]=listed
    for dependency in $(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$package" 2>/dev/null |
                          tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g'); do
      [ -n "${into[$dependency]:-}" ] || into[$dependency]="a dependency of $package"
    done
  done
  while read -r package essential priority; do
    [ "$essential" = yes ] || [ "$priority" = required ] && into[$package]=$priority
  done < <(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n')
}
mapfile -t listed < <(bash "$root/scripts/setup.sh" --list | sed 's/:.*//')
check "setup.sh --list names packages" test ${#listed[@]} -gt 0
declare -A accepted release_accepted
accept accepted "${listed[@]}"
mapfile -t release_listed < <(bash "$root/scripts/setup.sh" release --list | sed 's/:.*//')
accept release_accepted "${release_listed[@]}"
# A release needs its build dependencies and nothing of the tests.
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$root/debian/control" | sed '$d; s/^Build-Depends://' |
                  tr ',' '\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g' | grep . | grep -v '^debhelper-compat$')
for package in $build_depends debhelper; do
  check "setup.sh release installs $package, which debian/control's Build-Depends names" \
    eval '[[ " ${release_listed[*]} " == *" $package "* ]]'
done
check "setup.sh release installs nothing that only the tests need (${release_listed[*]})" \
  eval '! printf "%s\n" "${release_listed[@]}" | grep -qxE "wine.*|xvfb|imagemagick|googletest|pre-commit|xdotool"'
check "setup.sh release adds no architecture" \
  eval '! (bash "$root/scripts/setup.sh" release --list | grep -q :i386)'

mapfile -t scripts < <(cd "$root" && { printf '%s\n' .ci/run; git ls-files -- 'scripts/*.sh' 'tests/*.sh'; } |
                          sed "s|^|$root/|")
check "scripts found" test ${#scripts[@]} -gt 10
functions=" $(defined_functions "${scripts[@]}" | tr '\n' ' ') "
declare -A seen
for script in "${scripts[@]}"; do
  for word in $(called_words "$script" | sort -u); do
    [ -z "${seen[$word]:-}" ] || continue
    seen[$word]=1
    [[ "$functions" == *" $word "* ]] && continue
    # Builtins and keywords are part of bash; what bash cannot find is not a command here.
    if [ "$(PATH=$system_path type -t "$word" 2>/dev/null)" != file ]; then
      [ "$(PATH=$local_path type -t "$word" 2>/dev/null)" = file ] &&
        check "$word, called in ${script#"$root"/}, is a system command, not only $(PATH=$local_path type -P "$word")" false
      continue
    fi
    path=$(PATH=$system_path type -P "$word")
    package=$(owner_of "$path")
    check "$word ($path), called in ${script#"$root"/}, comes from a Debian package" test -n "$package"
    [ -n "$package" ] || continue
    check "$word comes from $package, which setup.sh installs" test -n "${accepted[$package]:-}"
  done
done

# What a release runs comes from what setup.sh release installs.
for script in "$root/scripts/release.sh" "$root/scripts/third-party.sh"; do
  for word in $(called_words "$script" | sort -u); do
    [[ "$functions" == *" $word "* ]] && continue
    [ "$(PATH=$system_path type -t "$word" 2>/dev/null)" = file ] || continue
    package=$(owner_of "$(PATH=$system_path type -P "$word")")
    [ -n "$package" ] || continue
    check "$word, called in ${script#"$root"/}, comes from $package, which setup.sh release installs" \
      test -n "${release_accepted[$package]:-}"
  done
done

echo "setup: $passed passed, $failed failed"
[ "$failed" = 0 ]
