#!/usr/bin/env bash
# scripts/release.sh deletes nothing it did not write: a folder given to --out or --build that
# holds anything else (a user's file, the source tree, a folder above it) is refused before
# anything is built or removed, and a folder that a release wrote is cleared of what that
# release listed, and of nothing more. The script runs from a copy of itself in a tree of the
# test's own, so that a fault removes nothing outside the test's folder; every case that it
# lets through stops at --clean, before the build.
#   release_folders_test.sh SOURCE_ROOT
set -u
source_root=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
tree=$work/tree
mkdir -p "$tree/scripts"
cp "$source_root/scripts/release.sh" "$tree/scripts/"
cp "$source_root/CMakeLists.txt" "$tree/"
version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
echo keep >"$work/precious.txt"
# Everything under the test's folder, with contents: what a refused run must leave as it was.
snapshot() { (cd "$work" && find . -path ./out.txt -prune -o -print0 | sort -z | xargs -0 ls -ld --time-style=+%s 2>&1 | awk '{ $6 = ""; print }'; find . -type f ! -name out.txt -print0 | sort -z | xargs -0 cat); }
release() { (cd "$tree" && bash scripts/release.sh "$@") >"$work/out.txt" 2>&1; status=$?; }
refused() {  # WHY ARGS...: the run fails, says WHY, and changes nothing
  local why=$1 before; shift
  before=$(snapshot)
  release "$@"
  check "release.sh $* is refused ($status): $(tr '\n' ' ' <"$work/out.txt")" \
    eval '[ $status = 1 ] && grep -q -- "$why" "$work/out.txt" && grep -q "nothing was removed" "$work/out.txt"'
  check "release.sh $* changed nothing" test "$before" = "$(snapshot)"
}

mkdir -p "$work/user" && echo mine >"$work/user/notes.txt"
ln -s "$work/user" "$work/user-link"
echo text >"$work/file.txt"
# A folder that a release wrote, with its list, and a user's file put there since.
mkdir -p "$work/written" && printf 'bomcut-%s-win32.zip\nSHA256SUMS\n' "$version" >"$work/written/.bomcut-release"
touch "$work/written/bomcut-$version-win32.zip" "$work/written/SHA256SUMS" "$work/written/mine.zip"
# A name that holds a listed name on a line of its own.
mkdir -p "$work/tricky" && printf 'SHA256SUMS\n' >"$work/tricky/.bomcut-release"
touch "$work/tricky/SHA256SUMS" "$work/tricky/notes"$'\n'"SHA256SUMS"
# The tree's own dist/ as releases wrote it before they kept a list, with a user's file.
mkdir -p "$tree/dist" && touch "$tree/dist/bomcut-1.1.0-win32.zip" "$tree/dist/SHA256SUMS" "$tree/dist/todo.txt"

while IFS='|' read -r why args; do
  # shellcheck disable=SC2086
  refused "$why" $args
done <<EOF
holds files that no release wrote (notes.txt)|--out $work/user
holds files that no release wrote (notes.txt)|--out $work/absent --build $work/user
holds files that no release wrote (notes.txt)|--out $work/user-link
holds files that no release wrote (notes.txt)|--clean --out $work/user
it holds the source tree|--out ..
it holds the source tree|--out $work/absent --build ..
it holds the source tree|--out .
it holds the source tree|--out /
it holds the source tree|--clean --out $work/absent --build ..
not a folder|--out $work/file.txt
not a folder|--out $work/file.txt/sub
holds files that no release wrote (mine.zip)|--out $work/written
holds files that no release wrote (todo.txt)|--clean
holds files that no release wrote (notes|--out $work/tricky
inside --build|--out $work/new --build $work/new
inside --build|--out $work/new/dist --build $work/new
inside --out|--out $work/new --build $work/new/build
EOF
check "the user's files are all there" \
  eval '[ "$(cat "$work/user/notes.txt" "$work/precious.txt" "$work/file.txt")" = "$(printf "mine\nkeep\ntext")" ] &&
        [ -f "$work/written/mine.zip" ] && [ -f "$tree/dist/todo.txt" ] && [ -f "$tree/scripts/release.sh" ]'

# What a release wrote, and only that, goes.
rm "$work/written/mine.zip" "$tree/dist/todo.txt"
release --clean --out "$work/written" --build "$work/absent"
check "--clean removes a folder that a release wrote, listed files and all ($(tr '\n' ' ' <"$work/out.txt"))" \
  eval '[ ! -e "$work/written" ] && [ ! -e "$work/absent" ]'
mkdir -p "$tree/build/release/win32"
release --clean
check "--clean removes the tree's own dist/ and build/release as earlier releases wrote them" \
  eval '[ ! -e "$tree/dist" ] && [ ! -e "$tree/build/release" ] && [ -d "$tree/build" ]'
mkdir -p "$work/empty"
release --clean --out "$work/empty" --build "$work/new/build"
check "an empty folder and a new one are taken, and the empty one, the user's, stays ($(tr '\n' ' ' <"$work/out.txt"))" \
  eval '[ "$status" = 0 ] && [ -d "$work/empty" ] && [ ! -e "$work/empty/.bomcut-release" ] && [ ! -e "$work/new" ]'
check "nothing else went" eval '[ -f "$work/user/notes.txt" ] && [ -f "$work/precious.txt" ] && [ -f "$tree/CMakeLists.txt" ]'

# A changelog whose top section is not the version is no release: said before the set-up.
for top in "## Unreleased" "## 0.0.1 — 2020-01-01" "## $version"; do
  printf '# Changelog\n\n%s\n\n- a change\n' "$top" >"$tree/CHANGELOG.md"
  release --out "$work/new-dist" --build "$work/new-build"
  check "a changelog whose top section is \"$top\" is refused before anything is done ($status)" \
    eval '[ $status = 1 ] && grep -q "not \"## $version — YYYY-MM-DD\"" "$work/out.txt" && [ ! -e "$work/new-dist" ]'
done
# CI's release check builds whatever the changelog says: it goes on to the set-up (which the
# test's tree lacks).
release --trial --out "$work/new-dist" --build "$work/new-build"
check "--trial goes past an Unreleased section ($status)" \
  eval '! grep -q "CHANGELOG" "$work/out.txt" && grep -q "setup.sh" "$work/out.txt"'

echo "release folders: $passed passed, $failed failed"
[ "$failed" = 0 ]
