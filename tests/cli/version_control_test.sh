#!/usr/bin/env bash
# What a walk leaves out of a repository, through the real binary: the folders of version
# control and the .git file of a worktree, and with --gitignore what git itself ignores, in
# real repositories made by git, checked against what git says.
#   version_control_test.sh native BIN
#   version_control_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
chmod 755 "$work"
export HOME="$work/.home" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
mkdir "$HOME"

# The common call, its standard output sorted.
call() {
  cli "$@" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(as_here "$work/.out" | sort)
  err=$(as_here "$work/.err")
}
# Marked files of a line of their own.
marked() { mkdir -p "$(dirname "$1")" && printf '\xef\xbb\xbfx\n' >"$1"; }
hashes() { find "$@" -type f -print0 | sort -z | xargs -0 sha256sum; }
lines() { printf '%s\n' "$@" | sort; }

# The folders of version control, and the .git file of a worktree or a submodule, beside names
# that only look like them.
# path | is it version control's own (on this system)
upper=walked
[ "$mode" = wine ] && upper=own  # the same folder where letter case does not count
cases=(
  "v/.git/HEAD|own"
  "v/.git/refs/heads/main|own"
  "v/.hg/store/data.txt|own"
  "v/.svn/entries|own"
  "v/wt/.git|own"
  "v/deep/er/.svn/wc.db|own"
  "v/.GIT/config|$upper"
  "v/.github/ci.yml|walked"
  "v/git/notes.txt|walked"
  "v/.gitx/a.txt|walked"
  "v/.gitignore|walked"
  "v/wt/.git.txt|walked"
  "v/plain.txt|walked"
)
own=() walked=()
for row in "${cases[@]}"; do
  IFS='|' read -r path kind <<<"$row"
  marked "$path"
  if [ "$kind" = own ]; then own+=("$path"); else walked+=("$path"); fi
done
kept=$(hashes "${own[@]}")

call -c -m '*' v
check "a check lists every file but version control's own, exit 1" \
  eval '[ $status = 1 ] && [ "$out" = "$(lines "${walked[@]}")" ]'
check "a check says nothing of what it passed over" eval '[ "$(printf "%s\n" "$err" | wc -l)" = 1 ]'
call -c -v -m '*' v
for said in "v/.git: unchanged: folder of version control" "v/.hg: unchanged: folder of version control" \
            "v/.svn: unchanged: folder of version control" "v/deep/er/.svn: unchanged: folder of version control" \
            "v/wt/.git: unchanged: file of version control"; do
  check "-v says \"$said\", and no failure (exit 1)" \
    eval '[ $status = 1 ] && printf "%s\n" "$err" | grep -qxF "$said"'
done
call -m '*' v
check "a run strips every file but version control's own, which keep their bytes" \
  eval '[ $status = 0 ] && [ "$out" = "$(lines "${walked[@]}")" ] && [ "$(hashes "${own[@]}")" = "$kept" ]'
for path in "${own[@]}" "${walked[@]}"; do marked "$path"; done
call -c -m '*' v/.git
check "a folder of version control named is walked" \
  eval '[ $status = 1 ] && [ "$out" = "$(lines v/.git/HEAD v/.git/refs/heads/main)" ]'
call -c -m '*' v/wt/.git
check "a .git file named is taken" eval '[ $status = 1 ] && [ "$out" = v/wt/.git ]'
call -c --include-vcs -m '*' v
check "--include-vcs walks them all" eval '[ $status = 1 ] && [ "$out" = "$(lines "${own[@]}" "${walked[@]}")" ]'

# A bare repository in the tree, under any name, is version control's own: a mark in its HEAD
# or config leaves git unable to read it. A folder that only holds some of its names is walked.
rm -rf bare; mkdir -p bare/src bare/look/objects
marked bare/src/a.txt; marked bare/look/HEAD
(cd bare/src && git init -q -b main && git add -A && git commit -q -m one && cd .. &&
  git clone -q --bare src project.git) >/dev/null 2>&1
for path in project.git/description; do
  [ -f "bare/$path" ] && printf '\xef\xbb\xbf' | cat - "bare/$path" >"$work/.mark" && mv "$work/.mark" "bare/$path"
done
kept=$(hashes bare/project.git)
call -c -m '*' bare
check "a check leaves out a bare repository, and walks a folder that only looks like one" \
  eval '[ $status = 1 ] && [ "$out" = "$(lines bare/look/HEAD bare/src/a.txt)" ]'
call -a -m '*' bare
check "-a leaves a bare repository's HEAD and config as they were, and git can read it" \
  eval '[ "$(hashes bare/project.git)" = "$kept" ] && git --git-dir=bare/project.git log -q >/dev/null 2>&1'
call -v -c -m '*' bare
check "-v says why the bare repository was passed over" \
  eval 'printf "%s\n" "$err" | grep -qxF "bare/project.git: unchanged: folder of version control"'

if [ "$mode" = native ]; then
  # A bare repository deeper than a path may be long is known by its names all the same (the
  # walk asks through the folder it holds, not by path), and a folder beside it is walked.
  python3 - <<'PY'
import os
fd = os.open(".", os.O_RDONLY)
for name in ["deep"] + ["l" * 100] * 45:
    try:
        os.mkdir(name, dir_fd=fd)
    except FileExistsError:
        pass
    below = os.open(name, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = below
for folder in ["project.git", "project.git/objects", "project.git/refs", "plain"]:
    os.mkdir(folder, dir_fd=fd)
for file in ["project.git/HEAD", "project.git/config", "plain/x.txt"]:
    out = os.open(file, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, b"\xef\xbb\xbfx\n")
    os.close(out)
PY
  call -c -m '*' deep
  check "a bare repository deeper than a path may be long is left out" \
    eval '[ $status = 1 ] && [ "$(printf "%s\n" "$out" | wc -l)" = 1 ] && [ "${out%/plain/x.txt}" != "$out" ]'
  rm -rf deep 2>/dev/null || find deep -depth -delete 2>/dev/null
fi

if [ "$mode" = wine ]; then
  # The rest runs as root and as another user; what git ignores is compared with git, under
  # Wine too, by gitignore_table_test.sh.
  finish "version control"
  exit
fi

# Another user's repository: git refuses to read it ("dubious ownership"), so nothing can be
# known of what it ignores, and nothing in it is rewritten; safe.directory lets it be read.
if command -v setpriv >/dev/null && [ "$(id -u)" = 0 ]; then
  for who in root nobody; do
    rm -rf owned; git init -q -b main owned
    printf '*.log\n' >owned/.gitignore; marked owned/b.log; marked owned/a.txt
    git -C owned add -A && git -C owned commit -q -m one
    chmod -R a+rwX owned
    if [ $who = root ]; then
      chown -R nobody owned
      call --gitignore -m '*' owned
    else
      setpriv --reuid nobody --regid nogroup --clear-groups env HOME="$work/.nobody" \
        "$bin" --gitignore -m '*' owned >"$work/.out" 2>"$work/.err"
      status=$? out=$(sort "$work/.out") err=$(cat "$work/.err")
    fi
    check "$who on another user's repository: fails with the reason, exit 2, rewrites nothing" \
      eval '[ $status = 2 ] && [[ "$err" == *"dubious ownership in repository at"* ]] && [ -z "$out" ] &&
            [ "$(head -c 3 owned/b.log | od -An -tx1 | tr -d " ")" = efbbbf ] &&
            [ "$(head -c 3 owned/a.txt | od -An -tx1 | tr -d " ")" = efbbbf ]'
  done
  chown -R root owned
  mkdir -p outer && mv owned outer/ && chown -R nobody outer/owned && marked outer/mine.txt
  call --gitignore -c -m '*' outer
  check "another user's repository inside this user's tree fails what it holds, and only that" \
    eval '[ $status = 2 ] && [ "$out" = outer/mine.txt ] && [[ "$err" == *"dubious ownership"* ]]'
  git config --global safe.directory '*'
  call --gitignore -c -m '*' outer
  check "safe.directory lets it be read, as git does" \
    eval '[ $status = 1 ] && [ "$out" = "$(lines outer/mine.txt outer/owned/a.txt)" ]'
  git config --global --unset safe.directory
  rm -rf outer
fi

# --gitignore in real repositories: an outer one with its own rules, a nested .gitignore, a
# negation, info/exclude, files tracked though they match a rule, a folder ignored with one
# tracked file in it; a submodule and a clone inside it, each with rules of its own.
git init -q -b main lib
printf '*.gen\n' >lib/.gitignore
marked lib/lib.txt
git -C lib add -A && git -C lib commit -q -m lib
git init -q -b main r
cd r || exit 1
printf '*.log\n!keep.log\nbuild/\n' >.gitignore
printf 'secret.txt\n' >>.git/info/exclude
mkdir sub && printf '*.tmp\n' >sub/.gitignore
files=(a.txt drop.log keep.log tracked.log secret.txt build/out.txt build/kept.txt sub/b.txt
       sub/c.tmp sub/d.log top.tmp top.gen lib/made.gen lib/made.txt clone/made.txt clone/more.txt)
for path in "${files[@]}"; do [[ $path == lib/* || $path == clone/* ]] || marked "$path"; done
git add -A && git add -f tracked.log build/kept.txt && git commit -q -m start
git -c protocol.file.allow=always submodule add -q "$work/lib" lib
git commit -q -m lib
git clone -q "$work/lib" clone
printf 'made.txt\n' >>clone/.gitignore
cd "$work" || exit 1
# Every file of the test marked again, the ones git tracks among them.
remark() {
  local path
  for path in "${files[@]}" lib/lib.txt clone/lib.txt; do marked "r/$path"; done
}
remark
# What git shows as not ignored, in every repository of the tree, that carries the mark: the
# files that a check lists.
git_keeps() {
  local repo prefix
  for repo in r r/lib r/clone; do
    prefix=${repo}/
    git -C "$repo" ls-files -co --exclude-standard | while read -r path; do
      [ -f "$repo/$path" ] && [ ! -L "$repo/$path" ] && [ "${path##*/}" != .git ] &&
        [ "$(head -c 3 "$repo/$path" | od -An -tx1 | tr -d ' ')" = efbbbf ] && echo "$prefix$path"
    done
  done | sort
}
expected=$(lines r/a.txt r/keep.log r/tracked.log r/build/kept.txt r/sub/b.txt r/top.tmp r/top.gen \
                 r/lib/lib.txt r/lib/made.txt r/clone/lib.txt r/clone/more.txt)
out="" err="" status=""
check "git keeps what this test expects" test "$(git_keeps)" = "$expected"
call --gitignore -c -m '*' r
check "--gitignore lists what git keeps, and nothing it ignores
$(diff <(printf '%s\n' "$out") <(printf '%s\n' "$expected"))" \
  eval '[ $status = 1 ] && [ "$out" = "$expected" ]'
call --gitignore -c -v -m '*' r
for said in "r/drop.log: unchanged: file ignored by git" "r/secret.txt: unchanged: file ignored by git" \
            "r/build/out.txt: unchanged: file ignored by git" "r/sub/c.tmp: unchanged: file ignored by git" \
            "r/lib/made.gen: unchanged: file ignored by git" "r/clone/made.txt: unchanged: file ignored by git"; do
  check "--gitignore -v says \"$said\"" eval 'printf "%s\n" "$err" | grep -qxF "$said"'
done
printf 'build/\n' >r/sub/.gitignore
marked r/sub/build/x.txt
call --gitignore -c -v -m '*' r/sub
check "a folder ignored, with nothing tracked in it, is not entered, and -v says so" \
  eval '[ $status = 1 ] && printf "%s\n" "$err" | grep -qxF "r/sub/build: unchanged: folder ignored by git" &&
        [[ "$out" != *x.txt* ]]'
printf '*.tmp\n' >r/sub/.gitignore
rm -r r/sub/build
call --gitignore -c -m '*' r/sub
check "a walk that starts below the top takes the rules above it" \
  eval '[ $status = 1 ] && [ "$out" = r/sub/b.txt ]'
call --gitignore -c -m '*' r/tracked.log r/drop.log
check "a file named is taken as it is" eval '[ $status = 1 ] && [ "$out" = "$(lines r/drop.log r/tracked.log)" ]'
before=$(hashes r/drop.log r/secret.txt r/build/out.txt r/sub/c.tmp r/lib/made.gen r/clone/made.txt)
call --gitignore -m '*' r
check "a run with --gitignore leaves every ignored file's bytes" \
  eval '[ $status = 0 ] && [ "$out" = "$expected" ] &&
        [ "$(hashes r/drop.log r/secret.txt r/build/out.txt r/sub/c.tmp r/lib/made.gen r/clone/made.txt)" = "$before" ]'
check "the repositories still work" eval 'for repo in r r/lib r/clone; do git -C $repo fsck --no-progress >/dev/null 2>&1 && git -C $repo status -s >/dev/null || exit 1; done'

marked out/a.txt
printf '*.txt\n' >out/.gitignore
# The test's own folder may lie inside a repository (a build tree inside the sources): then the
# folder is copied onto a file system of its own, mounted where only this case sees it, at
# whose edge the search for a repository stops.
if ! git -c safe.directory='*' -C "$work" rev-parse --git-dir >/dev/null 2>&1; then
  call --gitignore -c -m '*.txt' out
  check "outside a repository --gitignore leaves nothing out" eval '[ $status = 1 ] && [ "$out" = out/a.txt ]'
else
  unshared=()
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then unshared=(unshare -m)
  elif unshare -r -m true 2>/dev/null; then unshared=(unshare -r -m); fi
  if [ ${#unshared[@]} -gt 0 ]; then
    mkdir own-fs
    rm -f .status
    "${unshared[@]}" sh -c 'mount -t tmpfs -o size=1m tmpfs own-fs && cp -a out own-fs/ && cd own-fs && "$1" --gitignore -c -m "*.txt" out >"$2/.out" 2>"$2/.err"; echo $? >"$2/.status"' _ "$bin" "$work"
    status=$(cat .status) out=$(sort "$work/.out") err=$(cat "$work/.err")
    check "outside a repository --gitignore leaves nothing out" eval '[ $status = 1 ] && [ "$out" = out/a.txt ]'
  else
    echo "skipped: outside a repository (this folder is inside one, and no mount namespace of its own can be made here: unshare -m)"
  fi
fi

# A rule file that is no regular file fails what it governs, and never holds the run.
remark
mkdir -p r/held && marked r/held/a.txt && mkfifo r/held/.gitignore
call --gitignore -c -m '*' r
check "a FIFO .gitignore fails its folder, exit 2, and the rest is checked" \
  eval '[ $status = 2 ] && [[ "$err" == *"r/held: what the repository ignores cannot be read: "*"/r/held/.gitignore is not a regular file"* ]] &&
        [[ "$out" != *held* ]] && [[ "$out" == *r/a.txt* ]]'
rm r/held/.gitignore
mv r/.git/info/exclude r/.git/info/exclude.real && mkfifo r/.git/info/exclude
call --gitignore -c -m '*' r/sub
check "a FIFO info/exclude fails the walk below it, exit 2" \
  eval '[ $status = 2 ] && [[ "$err" == *"info/exclude is not a regular file"* ]] && [ -z "$out" ]'

# A .gitignore past 100 MiB (sparse here) is no rules a person wrote: it fails its folder.
rm -rf huge; git init -q -b main huge; marked huge/big/a.txt; marked huge/b.txt
truncate -s 101M huge/big/.gitignore
call --gitignore -c -m '*.txt' huge
check "a .gitignore past 100 MiB fails its folder, exit 2, and the rest is checked" \
  eval '[ $status = 2 ] && [[ "$err" == *"huge/big: what the repository ignores cannot be read: "*"is larger than 100 MiB"* ]] && [ "$out" = huge/b.txt ]'
rm -rf huge

# An index split in two (core.splitIndex) keeps what is tracked partly elsewhere: what that
# reader cannot vouch for fails, with the reason, and nothing is rewritten.
rm -rf split; git init -q -b main split; marked split/a.txt
git -C split add -A && git -C split commit -q -m one && git -C split update-index --split-index
call --gitignore -m '*' split
check "a split index fails the repository with the reason, exit 2" \
  eval '[ $status = 2 ] && [[ "$err" == *"the index is split"* ]] && [ -z "$out" ] &&
        [ "$(head -c 3 split/a.txt | od -An -tx1 | tr -d " ")" = efbbbf ]'

finish "version control"
