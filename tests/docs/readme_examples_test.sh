#!/usr/bin/env bash
# Every command example of the README and the man page, as the docs print them, run one after
# the other at the top of a git repository that a careless user would run them in: its
# .editorconfig asks for the mark on every file, and it holds a submodule and a worktree of
# its own. After each example the repositories' own files are the bytes they were, and git
# fsck and git status still work in all three.
#   readme_examples_test.sh README.md MAN_PAGE BIN
# The examples are taken from the README's sh blocks (the lines that run bomcut-cli), from the
# examples of its --help block, and from the man page's EXAMPLES; the batch file block is for
# Windows. A name an example works on and the repository lacks is made first: a file it reads
# from (<in.txt, -newer stamp), a folder it names (src, exports), holding a marked file for
# each of its masks and a folder for each of its exclusions. The download is a marked JSON
# document, and the JSON reader after it (a real one) fails unless the mark is gone.
set -u
readme=$1 man_page=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

readme_examples() {
  awk '/^```sh$/ { script = 1; next }
       /^<!-- The output of bomcut-cli --help/ { help = 1; next }
       /^```/ { if (script) script = 0; else if (help && inside) help = 0; else if (help) inside = 1; next }
       script && /(^|[|;&][[:space:]]*)bomcut-cli / { print }
       help && inside && /^Examples:$/ { examples = 1; next }
       help && inside && examples && /^  bomcut-cli / { sub(/^  /, ""); sub(/  .*/, ""); print }' "$1"
}
man_examples() {
  awk '/^\.SH / { examples = ($0 == ".SH EXAMPLES"); next }
       examples && /^\.B .*bomcut-cli/ { sub(/^\.B /, ""); gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print }' "$1"
}
mapfile -t examples < <({ readme_examples "$readme"; man_examples "$man_page"; } | awk '!seen[$0]++')
check "the docs show at least ten examples (${#examples[@]})" test "${#examples[@]}" -ge 10
check "the man page's examples are among them" test -n "$(man_examples "$man_page")"

# The examples call bomcut-cli by name; git is asked with no configuration of the machine's.
mkdir "$work/bin" "$work/home"
ln -s "$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" "$work/bin/bomcut-cli"
export PATH="$work/bin:$PATH" HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 GIT_OPTIONAL_LOCKS=0
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
curl() { printf '\xef\xbb\xbf{"id": 1}\n'; }
export -f curl
export url=https://example.org/data.json
# The reader after the download is a real one, and one that fails on the mark left in.
for example in "${examples[@]}"; do
  [[ "$example" == curl* ]] || continue
  check "without bomcut-cli, the reader in '$example' fails on the marked download" \
    eval '! bash -o pipefail -c "${example/bomcut-cli - |/}" >/dev/null 2>&1'
done

marked() { printf '\xef\xbb\xbf%s\n' "$2" >"$1"; }
git init -q -b main "$work/library"
marked "$work/library/lib.txt" "a library"
git -C "$work/library" add -A && git -C "$work/library" commit -q -m library
repo=$work/repo
git init -q -b main "$repo"
cd "$repo" || exit 1
printf 'root = true\n\n[*]\ncharset = utf-8-bom\n' >.editorconfig
printf '*.log\nwt/\n' >.gitignore
marked notes.txt "notes"
marked run.sh "#!/bin/sh"
printf 'plain\n' >plain.txt
printf 'ignored\n' >build.log
git add -A && git commit -q -m start
git -c protocol.file.allow=always submodule add -q "$work/library" sub
git commit -q -m submodule
git worktree add -q -b side wt

# Everything git keeps of the three repositories, named and hashed.
kept() {
  find .git sub/.git wt/.git -type f -print0 | sort -z | xargs -0 sha256sum
}
check "the scratch repository has a worktree and a submodule, each with its .git file" \
  test -f sub/.git -a -f wt/.git -a -d .git/modules/sub -a -d .git/worktrees/wt
check "the scratch repository starts well" eval 'git fsck --no-progress >/dev/null && git status -s >/dev/null'

# What an example names that the repository lacks, made as described above.
prepare() {
  local words word previous="" masks=() excludes=() operands=() mask after_cli=false
  read -ra words <<<"${1//\'/}"
  for word in "${words[@]}"; do
    case $previous in
      -m | --mask) masks+=("$word") ;;
      -x | --exclude) excludes+=("$word") ;;
      -newer) [ -e "$word" ] || { : >"$word"; touch -d '2 days ago' "$word"; } ;;
    esac
    case $word in
      \<*) [ -e "${word#<}" ] || marked "${word#<}" "a,b" ;;
      bomcut-cli) after_cli=true ;;
      \| | \; | \&\&) after_cli=false ;;
      -* | \>* | '#'*) ;;
      *) if $after_cli && [[ ! $previous =~ ^-(m|x|f|j|-mask|-exclude|-files-from|-jobs)$ ]]; then
           operands+=("$word")
         fi ;;
    esac
    [ "$word" = '#' ] && break
    previous=$word
  done
  [ ${#masks[@]} -gt 0 ] || masks=('*.txt')
  for word in "${operands[@]}"; do
    [ -e "$word" ] && continue
    mkdir -p "$word"
    for mask in "${masks[@]}"; do
      marked "$word/${mask//\*/sample}" "a,b"
      for exclude in "${excludes[@]}"; do
        mkdir -p "$word/$exclude" && marked "$word/$exclude/${mask//\*/sample}" "a,b"
      done
    done
  done
}

for example in "${examples[@]}"; do
  prepare "$example"
  before=$(kept)
  bash -o pipefail -c "$example" >"$work/out" 2>"$work/err"
  status=$?
  check "'$example' ends with 0 or 1, not $status: $(head -c 300 "$work/err")" \
    eval '[ $status = 0 ] || [ $status = 1 ]'
  check "'$example' leaves what git keeps as it was
$(diff <(printf '%s\n' "$before") <(kept) | head -5)" test "$before" = "$(kept)"
  for tree in . sub wt; do
    check "'$example': git fsck and git status work in $tree" \
      eval 'git -C "$tree" fsck --no-progress >/dev/null 2>&1 && git -C "$tree" status -s >/dev/null 2>&1'
  done
done

echo "readme examples: $passed passed, $failed failed"
[ "$failed" = 0 ]
