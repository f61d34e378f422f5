#!/usr/bin/env bash
# --gitignore against git itself: a table of repositories, each made by git, whose every file is
# marked; what a check lists must be exactly what `git ls-files -co --exclude-standard` keeps,
# in the repository and in every one inside it (submodules, worktrees, clones).
#   gitignore_table_test.sh native BIN
#   gitignore_table_test.sh wine BIN.exe WINE_RUN
mode=$1 bin=$2 wine_run=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export HOME="$work/.home" XDG_CONFIG_HOME="$work/.home/.config" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
mkdir -p "$HOME/.config/git"
: >"$HOME/.config/git/ignore"
mark_all() {
  find "$1" \( -name .git -prune \) -o -type f -print0 | while IFS= read -r -d '' f; do
    printf '\xef\xbb\xbf' | cat - "$f" >"$work/.mark" && cat "$work/.mark" >"$f"
  done
}
# What git keeps of a repository, the repositories inside it included: every regular file
# listed, where a listed folder (a nested repository, a submodule) is asked in turn.
git_keeps() {
  local repo=$1 path full
  git -C "$repo" ls-files -co --exclude-standard -z 2>/dev/null | while IFS= read -r -d '' path; do
    full=$repo/${path%/}
    if [ -d "$full" ] && [ ! -L "$full" ]; then
      [ -e "$full/.git" ] && git_keeps "$full"
    elif [ -f "$full" ] && [ ! -L "$full" ]; then
      printf '%s\n' "$full"
    fi
  done
}
files() { local f; for f in "$@"; do mkdir -p "$(dirname "$f")"; printf 'x\n' >"$f"; done; }
repo() { rm -rf "$1"; git init -q -b main "$1"; }
commit() { git -C "$1" add -A >/dev/null 2>&1; git -C "$1" commit -q -m c --allow-empty; }

# Each layout makes its repository in the folder it is given. Every file is marked afterwards,
# the rules' own among them, which git reads past the mark.
nested_negations() {
  repo "$1"; cd "$1" || return
  printf '*.log\n' >.gitignore
  mkdir -p a/b/c; printf '!c.log\n' >a/.gitignore; printf 'c.log\n' >a/b/.gitignore
  printf '!c.log\n!x.log\n' >a/b/c/.gitignore
  files c.log x.log a/c.log a/x.log a/b/c.log a/b/x.log a/b/c/c.log a/b/c/x.log
}
anchored_negation() {
  repo "$1"; cd "$1" || return
  printf '*.log\n' >.gitignore
  mkdir sub; printf '!/b.log\n' >sub/.gitignore
  files b.log sub/b.log sub/deeper/b.log sub/deeper/c.log
}
folder_negation() {
  repo "$1"; cd "$1" || return
  printf 'gen/\n' >.gitignore
  mkdir sub; printf '!gen/\n' >sub/.gitignore
  files gen/x.txt sub/gen/x.txt sub/deep/gen/y.txt other/gen/z.txt
}
exclude_precedence() {
  repo "$1"; cd "$1" || return
  printf '*.txt\n' >>.git/info/exclude
  printf '!a.txt\n' >.gitignore
  printf '!c.txt\n' >"$HOME/.config/git/ignore"; printf '*.md\n' >>"$HOME/.config/git/ignore"
  mkdir sub; printf '!b.md\n' >sub/.gitignore
  files a.txt b.txt c.txt sub/a.txt sub/b.md sub/c.md
}
linked_rules() {
  repo "$1"; cd "$1" || return
  printf '*.md\n' >rules; printf '*.txt\n' >sub-rules
  ln -s rules .gitignore
  mkdir sub; ln -s ../sub-rules sub/.gitignore
  files x.md x.txt sub/y.md sub/y.txt
}
excludes_file() {
  repo "$1"; cd "$1" || return
  printf '*.tmp\n!keep.tmp\n' >"$work/own-excludes"
  git config core.excludesFile "$work/own-excludes"
  printf 'never.tmp\n' >"$HOME/.config/git/ignore"
  files a.tmp keep.tmp never.tmp sub/b.tmp sub/keep.tmp
}
excludes_file_home() {
  repo "$1"; cd "$1" || return
  printf '*.bak\n' >"$HOME/home-excludes"
  git config --global core.excludesFile '~/home-excludes'
  files a.bak b.txt sub/c.bak
}
folder_only() {
  repo "$1"; cd "$1" || return
  printf 'logs/\nbuild\nout/*\n!out/keep/\n' >.gitignore
  files logs/a.txt sub/logs/b.txt other/logs logs-file/c.txt build/d.txt sub/build sub/e.txt \
        out/f.txt out/keep/g.txt out/drop/h.txt
}
stars() {
  repo "$1"; cd "$1" || return
  printf '**/tmp\na/**/z.txt\ndocs/**\n**/deep/*.c\nx**y.txt\n/**/only.txt\n' >.gitignore
  files tmp/a.txt b/tmp/c.txt a/z.txt a/q/r/z.txt b/a/z.txt docs/a.txt docs/b/c.txt docs.txt \
        k/deep/m.c k/deep/n/o.c deep/p.c xaby.txt x/y.txt only.txt s/t/only.txt
}
anchoring() {
  repo "$1"; cd "$1" || return
  printf '/top.txt\nany.txt\nsub/fixed.txt\ndoc/*.txt\n*.o\n!/keep.o\n' >.gitignore
  files top.txt sub/top.txt any.txt sub/any.txt sub/fixed.txt sub/sub/fixed.txt doc/a.txt doc/b/c.txt \
        a.o keep.o sub/keep.o
}
syntax() {
  repo "$1"; cd "$1" || return
  printf '*.bom\r\n# a comment\n\\#hash.txt\n\\!bang.txt\ntrail.txt   \nspace\\ .txt\n[abc]-set.txt\n[!x]-neg.txt\n[[:digit:]]-class.txt\nq?.txt\n' >.gitignore
  files a.bom '#hash.txt' '!bang.txt' trail.txt 'space .txt' a-set.txt d-set.txt y-neg.txt x-neg.txt \
        1-class.txt a-class.txt q1.txt q12.txt
}
tracked_inside() {
  repo "$1"; cd "$1" || return
  files build/kept.txt tracked.log
  commit .
  printf 'build/\n*.log\n' >.gitignore
  files build/new.txt build/sub/more.txt new.log build/later.txt
  # Meant to be added (git add -N): tracked, in an index of version 3.
  git add -N -f build/later.txt
}
index_v4() {
  repo "$1"; cd "$1" || return
  files src/a/one.txt src/a/two.txt src/b/three.txt lib/four.txt
  commit .
  git update-index --index-version 4
  printf '*.txt\n' >.gitignore
  files src/a/five.txt lib/six.txt
}
submodule() {
  repo "$work/sublib"; (cd "$work/sublib" && printf '*.gen\n' >.gitignore && files lib.txt && commit .)
  repo "$1"; cd "$1" || return
  printf '*.txt\n!lib.txt\n' >.gitignore
  files top.txt top.gen
  commit .
  git -c protocol.file.allow=always submodule add -q "$work/sublib" lib
  commit .
  files lib/made.gen lib/made.txt lib/deep/x.gen
  git clone -q "$work/sublib" clone
  printf 'made.txt\n' >>clone/.gitignore
  files clone/made.txt clone/other.txt
}
worktree() {
  repo "$1"; cd "$1" || return
  printf 'wt-only.txt\n' >>.git/info/exclude
  printf '*.log\n' >.gitignore
  files a.txt wt-only.txt
  commit .
  git worktree add -q inner >/dev/null 2>&1
  files inner/wt-only.txt inner/b.log inner/c.txt
}
long_paths() {
  repo "$1"; cd "$1" || return
  local deep=. i
  for i in $(seq 12); do deep=$deep/folder-with-a-rather-long-name-$i; done
  mkdir -p "$deep"; printf '*.log\n!keep.log\n' >"$deep/.gitignore"
  # Past the 260 characters that Windows takes without the long form.
  files "$deep/a.log" "$deep/keep.log" "$deep/b.txt" "$deep/sub/c.log"
}
ignore_case() {
  repo "$1"; cd "$1" || return
  git config core.ignoreCase true
  files Tracked.LOG
  commit .
  printf '*.log\nBuild/\n/Top[AB].txt\n!keep.LOG\n' >.gitignore
  files A.LOG b.Log KEEP.log build/x.txt sub/BUILD/y.txt topa.txt TOPB.TXT topc.txt
}
case_layouts=(nested_negations anchored_negation folder_negation exclude_precedence linked_rules
              excludes_file excludes_file_home folder_only stars anchoring syntax tracked_inside
              index_v4 submodule worktree long_paths ignore_case)

# What Wine cannot show a Windows program: a link, which it shows as the file it leads to, and
# the HOME of the Linux side, which it does not pass on.
wine_lacks=" linked_rules excludes_file_home "

for layout in "${case_layouts[@]}"; do
  if [ "$mode" = wine ] && [[ "$wine_lacks" == *" $layout "* ]]; then
    echo "($layout left out under Wine)"
    continue
  fi
  : >"$HOME/.config/git/ignore"; rm -f "$HOME/.gitconfig"
  (set -e; "$layout" "$work/$layout") >/dev/null 2>&1
  cd "$work" || exit 1
  [ -d "$layout" ] || { failed=$((failed + 1)); echo "FAILED: $layout could not be made"; continue; }
  mark_all "$layout"
  expected=$(git_keeps "$layout" | sort)
  [ -n "${SHOW:-}" ] && printf "%s\n" "== $layout" "$expected"
  cli --gitignore -c -m '*' "$layout" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(tr '\\' '/' <"$work/.out" | tr -d '\r' | sort)
  if [ "$status" = 1 ] && [ "$out" = "$expected" ] && [ -n "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $layout: what --gitignore keeps is what git keeps (exit $status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out") | sed 's/^/  /'
    tr -d '\r' <"$work/.err" | head -5 | sed 's/^/  err: /'
  fi
done

# Rules made at random (from a fixed seed, so every run asks the same) over a small tree, at
# the top and in a subfolder: every kind of wildcard, anchoring, negation and folder rule, and
# how they meet. One repository a round, each compared with git as above.
rounds=${GITIGNORE_ROUNDS:-30}
[ "$mode" = wine ] && rounds=${GITIGNORE_ROUNDS:-8}
python3 - "$work/random" "$rounds" <<'PY'
import os, random, subprocess, sys
top, rounds = sys.argv[1], int(sys.argv[2])
rng = random.Random(34)
tokens = ["a", "b", "*", "?", "**", "/", "[ab]", "[!a]", "[a-b]", ".x", "\\a", "a*", "*.x"]
def rule():
    text = "".join(rng.choice(tokens) for _ in range(rng.randint(1, 4)))
    if rng.random() < 0.2: text = "/" + text
    if rng.random() < 0.2: text += "/"
    if rng.random() < 0.3: text = "!" + text
    return text
folders = ["", "a/", "b/", "ab/", "a/b/", "a/a/", "b/a/b/", "x.x/", "a/.y/"]
names = ["aa", "bb", "a.x", "b.x", ".x", "ba"]  # none a folder's name
for n in range(rounds):
    repo = os.path.join(top, "r%02d" % n)
    os.makedirs(repo)
    subprocess.run(["git", "init", "-q", repo], check=True)
    for folder in folders:
        os.makedirs(os.path.join(repo, folder), exist_ok=True)
        for name in names:
            with open(os.path.join(repo, folder, name), "w") as f:
                f.write("x\n")
    with open(os.path.join(repo, ".gitignore"), "w") as f:
        f.write("\n".join(rule() for _ in range(rng.randint(1, 4))) + "\n")
    with open(os.path.join(repo, "a", ".gitignore"), "w") as f:
        f.write("\n".join(rule() for _ in range(rng.randint(0, 3))) + "\n")
PY
[ $? = 0 ] || { failed=$((failed + 1)); echo "FAILED: the random repositories could not be made"; }
for repository in random/r*; do
  mark_all "$repository"
  expected=$(git_keeps "$repository" | sort)
  [ -n "${SHOW:-}" ] && echo "$repository keeps $(printf "%s\n" "$expected" | grep -c .) of 56"
  cli --gitignore -c -m '*' "$repository" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(tr '\\' '/' <"$work/.out" | tr -d '\r' | sort)
  if [ "$out" = "$expected" ] && { [ "$status" = 1 ] || { [ "$status" = 0 ] && [ -z "$expected" ]; }; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $repository: what --gitignore keeps is what git keeps (exit $status), with the rules"
    sed 's/^/  top: /' "$repository/.gitignore"; sed 's/^/  a\/: /' "$repository/a/.gitignore"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out") | sed 's/^/  /'
  fi
done

finish "gitignore table"
