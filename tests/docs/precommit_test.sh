#!/usr/bin/env bash
# The hooks offered to pre-commit run as that framework runs them: the entry, its args, then
# the files of the commit as arguments, here a marked one, a plain one and one whose name
# looks like an option.
#   precommit_test.sh .pre-commit-hooks.yaml BIN
set -u
hooks=$(realpath "$1") bin=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
hex() { od -An -tx1 "$1" | tr -d ' \n'; }

# id, then the entry and each arg, one a line: the YAML as the framework reads it.
command_of() {
  python3 - "$hooks" "$1" <<'PY'
import sys, yaml
hooks = yaml.safe_load(open(sys.argv[1]))
for hook in hooks:
    if hook["id"] == sys.argv[2]:
        assert hook["language"] == "system", hook
        print(hook["entry"])
        for arg in hook.get("args", []):
            print(arg)
PY
}
ids=$(python3 -c 'import sys, yaml; print(" ".join(h["id"] for h in yaml.safe_load(open(sys.argv[1]))))' "$hooks")
check "the hooks are bomcut-strip and bomcut-check" test "$ids" = "bomcut-strip bomcut-check"

# Runs a hook on the files in the current folder: $status and the files afterwards.
run_hook() {
  local id=$1 command
  shift
  mapfile -t command < <(command_of "$id")
  check "$id: its entry is bomcut-cli" test "${command[0]}" = bomcut-cli
  check "$id: the files come after --" test "${command[-1]}" = --
  command[0]=$bin
  "${command[@]}" "$@" >out.txt 2>err.txt
  status=$?
}
fresh() {
  rm -rf "$work/t"; mkdir "$work/t"; cd "$work/t" || exit 1
  printf '\xef\xbb\xbfmarked\n' >marked.cs
  printf 'plain\n' >plain.md
  printf '\xef\xbb\xbf-x\n' >-n
}

fresh
run_hook bomcut-check marked.cs plain.md -n
check "bomcut-check fails on marked files" test "$status" = 1
check "bomcut-check lists them" test "$(sort out.txt)" = "$(printf -- '-n\nmarked.cs')"
check "bomcut-check changes nothing" test "$(hex marked.cs)$(hex ./-n)" = efbbbf6d61726b65640aefbbbf2d780a
run_hook bomcut-check plain.md
check "bomcut-check passes clean files" test "$status" = 0

fresh
run_hook bomcut-strip marked.cs plain.md -n
check "bomcut-strip succeeds" test "$status" = 0
check "bomcut-strip strips the files named, whatever their names" \
  test "$(hex marked.cs)$(hex ./-n)$(hex plain.md)" = 6d61726b65640a2d780a706c61696e0a
run_hook bomcut-check marked.cs plain.md -n
check "after the strip the check passes" test "$status" = 0

echo "pre-commit hooks: $passed passed, $failed failed"
[ "$failed" = 0 ]
