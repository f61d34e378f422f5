#!/usr/bin/env bash
# The hooks offered to pre-commit run as that framework runs them: the entry, its args, then
# the files of the commit as arguments, here a marked one, a plain one and one whose name
# looks like an option.
#   precommit_test.sh .pre-commit-hooks.yaml BIN
set -u
hooks=$(realpath "$1") bin=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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

# Through the framework itself (pre-commit try-repo, which needs no network for hooks of the
# system's own language), in a repository whose tracked files include one named "-": it is a
# file like the others, and the batch it is in is checked and stripped whole.
hooks_repo=$work/hooks project=$work/project
git_quiet() { git -c user.name=test -c user.email=test@example.org -c init.defaultBranch=main "$@" >/dev/null; }
mkdir -p "$hooks_repo" "$project" "$work/bin"
cp "$hooks" "$hooks_repo/.pre-commit-hooks.yaml"
git_quiet -C "$hooks_repo" init
git_quiet -C "$hooks_repo" add .pre-commit-hooks.yaml
git_quiet -C "$hooks_repo" commit -m hooks
ln -s "$bin" "$work/bin/bomcut-cli"
cd "$project" || exit 1
git_quiet init
printf '\xef\xbb\xbfmarked\n' >marked.cs
printf 'plain\n' >plain.md
printf '\xef\xbb\xbfdash\n' >./-
printf '\xef\xbb\xbf-x\n' >-n
git_quiet add -- marked.cs plain.md - -n
git_quiet commit -m files
framework() {
  PATH=$work/bin:$PATH PRE_COMMIT_HOME=$work/cache pre-commit try-repo "$hooks_repo" "$1" \
    --all-files >"$work/framework.txt" 2>&1
  status=$?
  shown=$(cat "$work/framework.txt")
}
framework bomcut-check
check "pre-commit bomcut-check fails the commit, as bomcut-cli's check (exit 1)" \
  eval '[ $status = 1 ] && [[ "$shown" == *"- exit code: 1"* ]]'
check "pre-commit bomcut-check lists the file - with the others" \
  eval 'grep -qx -- - "$work/framework.txt" && grep -qx -- -n "$work/framework.txt" && grep -qx marked.cs "$work/framework.txt"'
check "pre-commit bomcut-check changes nothing" test "$(hex ./-)$(hex marked.cs)" = efbbbf646173680aefbbbf6d61726b65640a
framework bomcut-strip
check "pre-commit bomcut-strip strips every file, - too" \
  test "$(hex ./-)$(hex marked.cs)$(hex ./-n)$(hex plain.md)" = 646173680a6d61726b65640a2d780a706c61696e0a
framework bomcut-check
check "after the strip, pre-commit bomcut-check passes" test "$status" = 0
[ "$failed" = 0 ] || cat "$work/framework.txt"

echo "pre-commit hooks: $passed passed, $failed failed"
[ "$failed" = 0 ]
