#!/usr/bin/env bash
# The README's pre-commit sample works as written: its .pre-commit-config.yaml, with its rev,
# runs the hooks of a clone of this repository (the sample's repo: line is the only thing
# changed, to the clone's path). The clone is tagged as the release is: when the repository
# has the tag the rev names, the clone has it from there; when it has not (a clone of main
# made before the release was tagged), the clone's HEAD is tagged, and the test says so.
# The hooks are language: system, so pre-commit fetches nothing.
#   precommit_sample_test.sh SOURCE_ROOT BIN
set -u
root=$(realpath "$1") bin=$(realpath "$2")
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
git_quiet() { git -c user.name=test -c user.email=test@example.org -c init.defaultBranch=main "$@" >/dev/null 2>&1; }

# The YAML block that follows "In a project's `.pre-commit-config.yaml`".
sample=$(awk '/\.pre-commit-config\.yaml/ { want = 1 } want && /^```yaml$/ { on = 1; next }
              on && /^```$/ { exit } on { print }' "$root/README.md")
rev=$(sed -n 's/^ *rev: *\([^ #]*\).*/\1/p' <<<"$sample")
check "the README has a pre-commit sample with a rev ($rev)" test -n "$rev"
check "the sample's hooks are language: system in .pre-commit-hooks.yaml, which fetches nothing" \
  eval '[ "$(grep -c "^ *language: system$" "$root/.pre-commit-hooks.yaml")" = "$(grep -c "^- id:" "$root/.pre-commit-hooks.yaml")" ]'

# The hooks as the repository holds them, committed: a clone of the repository when this tree
# is one, of its committed files otherwise.
clone=$work/bomcut
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1 && git_quiet clone -q --no-local "$root" "$clone"; then
  if git -C "$root" rev-parse -q --verify "refs/tags/$rev" >/dev/null; then
    git_quiet -C "$clone" fetch -q "$root" "refs/tags/$rev:refs/tags/$rev"
    echo "the clone has $rev from the repository"
  fi
else
  mkdir -p "$clone" && cp "$root/.pre-commit-hooks.yaml" "$clone/"
  git_quiet -C "$clone" init && git_quiet -C "$clone" add .pre-commit-hooks.yaml &&
    git_quiet -C "$clone" commit -m hooks
fi
if ! git -C "$clone" rev-parse -q --verify "refs/tags/$rev" >/dev/null; then
  git_quiet -C "$clone" tag -a "$rev" -m "as the release tags it"
  echo "the repository has no tag $rev (not tagged yet): its HEAD is tagged $rev in the test's clone"
fi
check "the clone has the tag $rev" eval 'git -C "$clone" rev-parse -q --verify "refs/tags/$rev" >/dev/null'

# A project with the sample as its configuration, and the files its files: pattern takes or not.
project=$work/project
mkdir -p "$project" "$work/bin"
ln -s "$bin" "$work/bin/bomcut-cli"
sed -E "s|^( *- repo: *)[^ ]+|\1$clone|" <<<"$sample" >"$project/.pre-commit-config.yaml"
cd "$project" || exit 1
git_quiet init
printf '\xef\xbb\xbf{}\n' >data.json
printf '\xef\xbb\xbfecho\n' >run.sh
printf '\xef\xbb\xbfnotes\n' >notes.txt
printf 'plain\n' >plain.cs
git_quiet add .pre-commit-config.yaml data.json run.sh notes.txt plain.cs
git_quiet commit -m files
run() {
  PATH=$work/bin:$PATH PRE_COMMIT_HOME=$work/cache pre-commit run --all-files >"$work/out.txt" 2>&1
  status=$?
}
run
check "bomcut-check, as the sample has it, fails on the marked files (status $status)" test "$status" = 1
check "it lists data.json and run.sh, and not notes.txt, which its files: pattern leaves out" \
  eval 'grep -qx data.json "$work/out.txt" && grep -qx run.sh "$work/out.txt" && ! grep -q notes.txt "$work/out.txt"'
check "it changes nothing" test "$(hex data.json)$(hex run.sh)" = efbbbf7b7d0aefbbbf6563686f0a
# The sample's other choice, as its comment gives it.
sed -i 's/- id: bomcut-check /- id: bomcut-strip /' .pre-commit-config.yaml
check "the sample's comment names bomcut-strip" grep -q 'id: bomcut-strip' .pre-commit-config.yaml
git_quiet commit -am strip
run
check "bomcut-strip strips the files its pattern takes" \
  test "$(hex data.json)$(hex run.sh)$(hex notes.txt)" = 7b7d0a6563686f0aefbbbf6e6f7465730a
[ "$failed" = 0 ] || cat "$work/out.txt"

echo "pre-commit sample: $passed passed, $failed failed"
[ "$failed" = 0 ]
