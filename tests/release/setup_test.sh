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

mapfile -t listed < <(bash "$root/scripts/setup.sh" release --list | sed 's/:.*//')
check "setup.sh --list names packages" test ${#listed[@]} -gt 0
declare -A accepted
for package in "${listed[@]}"; do
  accepted[$package]=listed
  for dependency in $(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$package" 2>/dev/null |
                        tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g'); do
    [ -n "${accepted[$dependency]:-}" ] || accepted[$dependency]="a dependency of $package"
  done
done
while read -r package essential priority; do
  [ "$essential" = yes ] || [ "$priority" = required ] && accepted[$package]=$priority
done < <(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n')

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

echo "setup: $passed passed, $failed failed"
[ "$failed" = 0 ]
