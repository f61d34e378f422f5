#!/usr/bin/env bash
# The About box's date of build is the release's: the day of SOURCE_DATE_EPOCH, else of the
# last commit, written by the build step the Windows trees run at every build. A tree built
# again after a new commit says the new commit's day (not the day it was configured), and a
# build with nothing new leaves the header as it was, so that nothing is built again for it.
#   about_date_test.sh SOURCE_ROOT
set -u
script=$1/src/services/about_date.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
repo=$work/repo header=$work/tree/about_date.h
mkdir -p "$repo" "$work/tree"
git -C "$repo" init -q
commit() {  # DATE: a commit made then, as a release's last commit
  echo "$1" >>"$repo/file"
  git -C "$repo" add file
  GIT_AUTHOR_DATE="$1" GIT_COMMITTER_DATE="$1" git -C "$repo" -c user.name=t -c user.email=t@t \
    commit -qm "at $1"
}
# Git looks no further up than the test's folder, wherever that is.
build() { (unset SOURCE_DATE_EPOCH; export GIT_CEILING_DIRECTORIES=$work; "$@" cmake -DSOURCE_DIR="$repo" -DOUTPUT="$header" -P "$script"); }
says() { grep -qxF "#define BOMCUT_ABOUT_DATE L\"$1\"" "$header"; }

commit '2020-02-29T23:30:00Z'
build env
check "the day of the last commit, in UTC: $(cat "$header")" says '29 февраля 2020 года'
touch -d '2001-01-01' "$header"
build env
check "a build with no new commit leaves the header alone" \
  test "$(stat -c %Y "$header")" = "$(date -d 2001-01-01 +%s)"
commit '2021-03-01T00:10:00Z'
build env
check "the same tree after a new commit says its day: $(cat "$header")" says '1 марта 2021 года'
build env SOURCE_DATE_EPOCH=$(date -d '2019-12-31T12:00:00Z' +%s)
check "SOURCE_DATE_EPOCH, when set, is the day: $(cat "$header")" says '31 декабря 2019 года'
rm -rf "$repo/.git"
build env
check "outside a repository, the day of the build: $(cat "$header")" \
  says "$(TZ=UTC date '+%-d') $(sed -n "$(TZ=UTC date +%-m)p" <<'M'
января
февраля
марта
апреля
мая
июня
июля
августа
сентября
октября
ноября
декабря
M
) $(TZ=UTC date +%Y) года"

echo "about date: $passed passed, $failed failed"
[ "$failed" = 0 ]
