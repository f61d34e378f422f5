#!/usr/bin/env bash
# bomcut-cli --editorconfig against real .editorconfig trees: sections and globs, files nearer
# the file overriding those above, root = true ending the search, and files without a charset.
#   editorconfig_test.sh [native] BIN
#   editorconfig_test.sh wine BIN.exe WINE_RUN
mode=native
case $1 in native | wine) mode=$1; shift ;; esac
bin=$1 wine_run=${2:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Files without the mark hold "x", as the marked ones do after it.
plain() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-x}" >"$1"; }

tree() {
  rm -rf top; mkdir -p top/repo/sub top/repo/docs/deep top/none
  # Above the repository: its root = true keeps this out of every file inside.
  printf 'root = true\n[*]\ncharset = utf-8-bom\n' >top/.editorconfig
  printf '# the repository\nroot = true\n\n[*]\ncharset = utf-8\n\n[*.{cs,ps1}]\ncharset = utf-8-bom\n\n[docs/**.md]\ncharset = latin1\n' >top/repo/.editorconfig
  printf '[*.txt]\ncharset = utf-8-bom\n' >top/repo/sub/.editorconfig
  printf 'root = true\n[*.md]\nindent_style = tab\n' >top/none/.editorconfig
  marked top/repo/a.txt; plain top/repo/b.txt; plain top/repo/c.cs; marked top/repo/d.cs
  marked top/repo/x.dat
  plain top/repo/sub/e.ps1; plain top/repo/sub/f.txt; marked top/repo/sub/g.cs
  marked top/repo/docs/h.md; marked top/repo/docs/deep/i.md
  printf '\xff\xfea\0' >top/repo/sub/wide.cs
  plain top/outside.txt; marked top/none/j.md
}

tree
call --check --editorconfig -m '*' -x .editorconfig top
check "--check lists each file that does not match, with what it should be; exit 1" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "top/outside.txt: should begin with the mark (charset = utf-8-bom)
top/repo/a.txt: should not begin with the mark (charset = utf-8)
top/repo/c.cs: should begin with the mark (charset = utf-8-bom)
top/repo/x.dat: should not begin with the mark (charset = utf-8)
top/repo/sub/e.ps1: should begin with the mark (charset = utf-8-bom)
top/repo/sub/f.txt: should begin with the mark (charset = utf-8-bom)")" ]'
check "--check summary, and the file in another encoding" eval '[[ "$err" == *"top/repo/sub/wide.cs: not UTF-8 text (it begins with a UTF-16 LE mark)"* ]] && [[ "$err" == *"6 files do not match their .editorconfig (*), 0 failed, 1 begins with a UTF-16 or UTF-32 mark" ]]'
check "--check changes nothing" eval 'is_marked top/repo/a.txt && ! is_marked top/repo/c.cs'

call -v --check --editorconfig -m '*' -x .editorconfig top
check "-v says why the others are left" eval '[[ "$err" == *"top/repo/docs/deep/i.md: unchanged: charset = latin1 in .editorconfig"* ]] && [[ "$err" == *"top/none/j.md: unchanged: no charset declared in .editorconfig"* ]] && [[ "$err" == *"top/repo/d.cs: unchanged: has the mark already"* ]] && [[ "$err" == *"top/repo/b.txt: unchanged: no mark"* ]]'

call --editorconfig -m '*' -x .editorconfig top
check "the run makes every file as declared" eval '[ $status = 0 ] && [ "$(printf "%s\n" "$out" | wc -l)" = 6 ] && is_marked top/outside.txt && ! is_marked top/repo/a.txt && is_marked top/repo/c.cs && ! is_marked top/repo/x.dat && is_marked top/repo/sub/e.ps1 && is_marked top/repo/sub/f.txt && is_marked top/repo/sub/g.cs && is_marked top/repo/docs/h.md && is_marked top/repo/docs/deep/i.md && is_marked top/none/j.md && ! is_marked top/repo/b.txt'
check "the file in another encoding is left alone" eval '[ "$(od -An -tx1 top/repo/sub/wide.cs | tr -d " \n")" = fffe6100 ]'
call --check --editorconfig -m '*' -x .editorconfig top
check "then --check finds nothing, exit 0" eval '[ $status = 0 ] && [ -z "$out" ]'

tree
call -n --editorconfig top
check "the mask still chooses the files (default *.txt)" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "top/outside.txt: should begin with the mark (charset = utf-8-bom)
top/repo/a.txt: should not begin with the mark (charset = utf-8)
top/repo/sub/f.txt: should begin with the mark (charset = utf-8-bom)")" ]'
cd top/repo && call -c --editorconfig sub/f.txt a.txt; cd "$work"
check "files named by relative paths are matched by their full paths" eval '[ $status = 1 ] && [ "$(sorted "$out")" = "$(sorted "sub/f.txt: should begin with the mark (charset = utf-8-bom)
a.txt: should not begin with the mark (charset = utf-8)")" ]'

mkdir -p broken; printf 'root = true\n[*\ncharset = utf-8\n' >broken/.editorconfig; marked broken/a.txt
call --editorconfig broken
check "an .editorconfig that cannot be read is a failure, and the file is left" eval '[ $status = 2 ] && [[ "$err" == *"broken/a.txt: "*"broken/.editorconfig cannot be read: an error in line 2"* ]] && is_marked broken/a.txt'

# The library opens the .editorconfig files by narrow names: a folder named outside ASCII
# must reach it whole, or its declarations are silently not found.
mkdir -p 'Папка/ü'; printf 'root = true\n[*.txt]\ncharset = utf-8-bom\n' >'Папка/.editorconfig'
plain 'Папка/ü/a.txt'
call -c --editorconfig 'Папка'
check "a folder named outside ASCII has its .editorconfig read" \
  eval '[ $status = 1 ] && [ "$out" = "Папка/ü/a.txt: should begin with the mark (charset = utf-8-bom)" ]'
# The library copies a section's pattern, after the folder's path with its special characters
# escaped, into a fixed buffer and never checks the length: a file that deep below the topmost
# .editorconfig fails, and is left as it is, rather than have the library overrun its stack.
# (Natively: under Wine the walk meets the system's own limits on so long a path first.)
if [ "$mode" = native ]; then
rm -rf long; mkdir -p long
printf 'root = true\n[%s*]\ncharset = utf-8\n[*.txt]\ncharset = utf-8\n' "$(printf 'a%.0s' $(seq 4090))" >long/.editorconfig
deep=long; for _ in $(seq 12); do deep+=/$(printf '{%.0s' $(seq 200)); done
marked "$deep/f.txt"
call --editorconfig long
check "a path too long for the library's pattern fails, and the file is left" \
  eval '[ $status = 2 ] && [[ "$err" == *"/f.txt: its path is too long to be matched against the .editorconfig sections"* ]] && is_marked "$deep/f.txt"'
fi

# Declarations that say one charset for every file are read once per folder; every other form
# is asked about file by file. Each case: declarations above, declarations in sub/ (or none),
# and what --check says of each file, in the order of the names.
names="a.txt b.md sub/c.txt sub/d.md"
cases=(
  '[*]\ncharset = utf-8\n'                                        ''
  'a.txt:remove b.md:remove sub/c.txt:remove sub/d.md:remove'
  '[*]\ncharset = utf-8\n\n[*.md]\ncharset = utf-8-bom\n'          ''
  'a.txt:remove b.md:add sub/c.txt:remove sub/d.md:add'
  '[*]\ncharset = utf-8\n[*.md]\ncharset = utf-8-bom\n[*.txt]\ncharset = utf-8\n' ''
  'a.txt:remove b.md:add sub/c.txt:remove sub/d.md:add'
  '[*]\ncharset = utf-8\n[b.md]\nCHARSET = UTF-8-BOM\n'             ''
  'a.txt:remove b.md:add sub/c.txt:remove sub/d.md:remove'
  '[*]\ncharset = utf-8\n[*]\ncharset = latin1\n'                   ''
  'a.txt:leave b.md:leave sub/c.txt:leave sub/d.md:leave'
  '[*]\ncharset = utf-8-bom\n'                                    '[*.md]\ncharset = utf-8\n'
  'a.txt:add b.md:add sub/c.txt:add sub/d.md:remove'
  '[*.md]\ncharset = utf-8\n'                                     '[*]\ncharset = utf-8-bom\n'
  'a.txt:leave b.md:remove sub/c.txt:add sub/d.md:add'
  '[*]\nindent_style = tab\n[sub/**]\ncharset = utf-8-bom\n'       '[*]\nindent_size = 2\n'
  'a.txt:leave b.md:leave sub/c.txt:add sub/d.md:add'
  'charset = utf-8-bom\n[*]\nindent_style = tab\n'                 ''
  'a.txt:leave b.md:leave sub/c.txt:leave sub/d.md:leave'
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  rm -rf alike; mkdir -p alike/sub
  printf "root = true\n${cases[i]}" >alike/.editorconfig
  [ -n "${cases[i + 1]}" ] && printf "${cases[i + 1]}" >alike/sub/.editorconfig
  # A file to remove the mark from carries it, and one to add it to lacks it: either is listed.
  for name in $names; do plain "alike/$name"; done
  for want in ${cases[i + 2]}; do [ "${want#*:}" = add ] || marked "alike/${want%%:*}"; done
  (cd alike && cli -c --editorconfig -m '*' -x .editorconfig $names >"$work/.out" 2>"$work/.err"); status=$?
  out=$(as_here "$work/.out") err=$(as_here "$work/.err")
  got=""
  for name in $names; do
    case "$out" in
      *"$name: should begin"*) got+=" $name:add" ;;
      *"$name: should not begin"*) got+=" $name:remove" ;;
      *) got+=" $name:leave" ;;
    esac
  done
  check "declarations ${cases[i]//\\n/ } / ${cases[i + 1]//\\n/ }" \
    eval '[ "${got# }" = "${cases[i + 2]}" ]'
done

# Sections named by endings alone, where files whose names end alike are told alike: every name
# told as the library tells it, when the names share one folder (told once per kind of ending)
# and when each has a folder of its own (each asked of the library), in and out of letter case.
names=(a.txt b.TXT C.Txt .txt txt a.txt.bak a.c a.h ab.c x.text x.tex "a b.txt" "a{b}.txt" y.cc
       "[x].txt" z-x.txt zx.txt q.h.c m.ps1 n.PS1 plain)
for sections in '[*]\ncharset = latin1\n[*.txt]\ncharset = utf-8-bom\n[*.TXT]\ncharset = utf-8\n[*.{c,h}]\ncharset = utf-8-bom\n[*x.txt]\ncharset = utf-8\n' \
                '[*.{txt,text}]\ncharset = utf-8\n[*.{ps1,c}]\ncharset = utf-8-bom\n[*.h]\ncharset = latin1\n[*]\nindent_size = 2\n'; do
  rm -rf ends; mkdir -p ends/together ends/apart
  printf "root = true\n$sections" >ends/together/.editorconfig
  cp ends/together/.editorconfig ends/apart/.editorconfig
  for i in "${!names[@]}"; do
    plain "ends/together/${names[i]}"; marked "ends/together/m${names[i]}"
    plain "ends/apart/f$i/${names[i]}"; marked "ends/apart/g$i/m${names[i]}"
  done
  call --editorconfig -c -v -m '*' ends/together
  together=$(printf '%s\n' "$out" "$err" | grep -F ': ' | sed 's|^ends/together/||' | sort)
  call --editorconfig -c -v -m '*' ends/apart
  apart=$(printf '%s\n' "$out" "$err" | grep -F ': ' | sed -E 's|^ends/apart/([fg][0-9]+/)?||' | sort)
  check "names that end alike are told as the library tells each ($(printf "$sections" | head -c 30)...)
$(diff <(printf '%s\n' "$together") <(printf '%s\n' "$apart"))" \
    eval '[ -n "$together" ] && [ "$together" = "$apart" ] && [[ "$together" == *"should"* ]]'
done
# Told alike below, where no declarations of their own come between; told anew where they do.
rm -rf ends; mkdir -p ends/deep/er ends/own ends/other
printf 'root = true\n[*.txt]\ncharset = utf-8\n[*.md]\ncharset = utf-8-bom\n' >ends/.editorconfig
printf '[*.txt]\ncharset = utf-8-bom\n' >ends/own/.editorconfig
printf '[*.txt]\ncharset = utf-8\n' >ends/other/.editorconfig
for folder in ends ends/deep/er ends/own ends/other; do marked "$folder/a.txt"; plain "$folder/b.md"; done
call --editorconfig -c -m '*.txt;*.md' ends
check "sections by ending: the same answers in a folder below, new ones under its own declarations" \
  eval '[ "$(sorted "$out")" = "$(sorted "ends/a.txt: should not begin with the mark (charset = utf-8)
ends/b.md: should begin with the mark (charset = utf-8-bom)
ends/deep/er/a.txt: should not begin with the mark (charset = utf-8)
ends/deep/er/b.md: should begin with the mark (charset = utf-8-bom)
ends/other/a.txt: should not begin with the mark (charset = utf-8)
ends/other/b.md: should begin with the mark (charset = utf-8-bom)
ends/own/b.md: should begin with the mark (charset = utf-8-bom)")" ]'

finish editorconfig
