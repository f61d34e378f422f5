#!/usr/bin/env bash
# bomcut-cli --editorconfig where the declarations themselves are hostile or move: a FIFO, a
# device, a socket or a link to one in place of an .editorconfig, declarations another user
# cannot read, declarations that the run itself rewrites while an editor holds them open, a
# folder reached through a link and "..", and the NUL-separated list of --check.
#   editorconfig_safety_test.sh BIN
set -u
bin=$1
work=$(mktemp -d)
chmod 755 "$work"
trap 'exec 9<&-; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$work"
passed=0 failed=0
# Every run is bounded: a run that waits on a FIFO is killed and shows as 124 or 137. The bound
# is a hang guard only, far beyond a run's time on a slow machine.
guard=120
call() {
  timeout -k 10 $guard "$bin" "$@" >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(tr '\0' '\n' <"$work/.out") err=$(cat "$work/.err")
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  out: ${out:0:400}"; echo "  err: ${err:0:400}"; echo "  status: $status"; fi
}
marked() { mkdir -p "$(dirname "$1")"; printf '\xef\xbb\xbf%s' "${2:-x}" >"$1"; }
plain() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-x}" >"$1"; }
has_mark() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; }
socket_at() { python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }

# What stands in place of an .editorconfig, made at the path given.
make_fifo() { mkfifo "$1"; }
make_zero_link() { ln -s /dev/zero "$1"; }
make_null_link() { ln -s /dev/null "$1"; }
make_fifo_link() { mkfifo "$1.target"; ln -s "$(basename "$1").target" "$1"; }
make_socket() { socket_at "$1"; }
for kind in fifo zero_link null_link fifo_link socket; do
  for where in own above; do
    rm -rf t; mkdir -p t/tree
    printf '[*]\ncharset = utf-8\n' >t/tree/.editorconfig
    if [ $where = own ]; then rm t/tree/.editorconfig; "make_$kind" t/tree/.editorconfig
    else "make_$kind" t/.editorconfig; fi
    marked t/tree/a.txt; marked t/tree/b.txt
    call --editorconfig t/tree
    check "a $kind as the .editorconfig ($where): each file fails, exit 2, the run ends by itself" \
      eval '[ $status = 2 ] && [[ "$err" == *"t/tree/a.txt: "*".editorconfig cannot be read"* ]] && [[ "$err" == *"t/tree/b.txt: "*".editorconfig cannot be read"* ]] && has_mark t/tree/a.txt && has_mark t/tree/b.txt'
  done
done

# A stop signal ends a run that meets a FIFO, if the run has not ended by itself already; a
# run that stays on past the signal is killed and shows as 137. When the signal comes does not
# matter; the time a run is given after it is a hang guard only.
rm -rf t; mkdir -p t/tree; mkfifo t/.editorconfig; marked t/tree/a.txt
for signal in TERM INT; do
  timeout -k $guard -s $signal 0.5 "$bin" --editorconfig t/tree >"$work/.out" 2>"$work/.err"
  status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "SIG$signal or its own end stops a run over a FIFO" eval '[ $status = 2 ] || [ $status = 124 ]'
done
check "and the file is left as it was" has_mark t/tree/a.txt

# A folder anyone may write to, and a FIFO that another user put there, above this user's tree.
as_nobody() { setpriv --reuid nobody --regid nogroup --clear-groups "$@"; }
if command -v setpriv >/dev/null && [ "$(id -u)" = 0 ] &&
   as_nobody sh -c 'cd "$1" && "$2" --version' _ "$work" "$bin" >/dev/null 2>&1; then
  rm -rf shared; mkdir -p shared/mine; chmod 1777 shared; mkfifo shared/.editorconfig
  printf '[*]\ncharset = utf-8\n' >shared/mine/.editorconfig; marked shared/mine/a.txt
  chown -R nobody shared/mine
  timeout -k 10 $guard setpriv --reuid nobody --regid nogroup --clear-groups "$bin" --editorconfig shared/mine >"$work/.out" 2>"$work/.err"
  status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "another user's FIFO in a shared folder above fails the run, never hangs it" \
    eval '[ $status = 2 ] && has_mark shared/mine/a.txt'

  # Declarations this user cannot read, between the file and farther ones that can be read,
  # and in the file's own folder.
  rm -rf locked; mkdir -p locked/mid/low locked/own
  printf '[*]\ncharset = utf-8-bom\n' >locked/.editorconfig
  printf '[*]\ncharset = utf-8\n' >locked/mid/.editorconfig; chmod 600 locked/mid/.editorconfig
  printf 'root = true\n[*]\ncharset = utf-8\n' >locked/own/.editorconfig; chmod 600 locked/own/.editorconfig
  plain locked/mid/low/a.txt; marked locked/own/b.txt
  chmod 666 locked/mid/low/a.txt locked/own/b.txt; chmod 777 locked/mid/low locked/own
  for target in locked/mid/low/a.txt locked/own/b.txt; do
    for mode in "" -c; do
      timeout -k 10 $guard setpriv --reuid nobody --regid nogroup --clear-groups "$bin" --editorconfig $mode "$target" >"$work/.out" 2>"$work/.err"
      status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
      check "declarations that cannot be read fail $target ${mode:-(rewriting)}, exit 2" \
        eval '[ $status = 2 ] && [[ "$err" == *"$target: "*".editorconfig cannot be read: Permission denied"* ]]'
    done
  done
  check "and the files are left as they were" eval '! has_mark locked/mid/low/a.txt && has_mark locked/own/b.txt'
else
  echo "skipped: the runs as another user (they need root, setpriv, and the user nobody able to reach $work and $bin)"
fi

# Declarations that the run gives the mark, while an editor holds them open: every file is
# decided by what they said before the run, whether they say it for every file or by name.
for config in '[*]\ncharset = utf-8-bom\n' '[{*.txt,.editorconfig}]\ncharset = utf-8-bom\n[*.md]\nindent_style = tab\n'; do
  for round in 1 2 3; do
    rm -rf own; mkdir own
    printf "root = true\n$config" >own/.editorconfig
    for i in $(seq 300); do printf x >"own/f$i.txt"; done
    exec 9<own/.editorconfig
    call --editorconfig -m '*' own
    exec 9<&-
    unmarked=$(python3 -c 'import sys; print(sum(open(f, "rb").read(3) != b"\xef\xbb\xbf" for f in sys.argv[1:]))' own/.editorconfig own/*.txt)
    check "declarations rewritten by the run itself still decide every file (round $round)" \
      eval '[ $status = 0 ] && [ $unmarked = 0 ] && [ "$err" = "301 files changed (*), 0 failed" ]'
  done
done

# A file named through a link and "..": opened in the folder the link leads next to, so it is
# decided there, not by the folder the path seems to name.
rm -rf linked; mkdir -p linked/here linked/other/sub
printf 'root = true\n[*]\ncharset = utf-8-bom\n' >linked/here/.editorconfig
printf 'root = true\n[*]\ncharset = utf-8\n' >linked/other/.editorconfig
ln -s ../other/sub linked/here/lnk
marked linked/other/o.txt; plain linked/here/o.txt
call --editorconfig -c linked/here/lnk/../o.txt
check "a file is decided by the folder that really holds it" \
  eval '[ $status = 1 ] && [ "$out" = "linked/here/lnk/../o.txt: should not begin with the mark (charset = utf-8)" ]'
call --editorconfig linked/here/lnk/../o.txt
check "and rewritten as that folder declares" eval '[ $status = 0 ] && ! has_mark linked/other/o.txt && ! has_mark linked/here/o.txt'

# The NUL-separated list of --check holds the names and nothing else; -v tells the reasons.
rm -rf list; mkdir -p list
printf 'root = true\n[*.a]\ncharset = utf-8-bom\n[*.b]\ncharset = utf-8\n' >list/.editorconfig
plain list/one.a; marked list/two.b; plain list/three.b
call --editorconfig -c -0 -m '*.a;*.b' list
check "-c -0 prints bare names, each ended by NUL" \
  eval '[ $status = 1 ] && [ "$(tr "\0" "\n" <"$work/.out" | sort)" = "$(printf "list/one.a\nlist/two.b\n")" ] && [ "$(tr -cd "\0" <"$work/.out" | wc -c)" = 2 ]'
call --editorconfig -c -0 -v -m '*.a;*.b' list
check "-c -0 -v says why on standard error" \
  eval '[ "$(tr "\0" "\n" <"$work/.out" | sort)" = "$(printf "list/one.a\nlist/two.b\n")" ] && [[ "$err" == *"list/one.a: should begin with the mark (charset = utf-8-bom)"* ]] && [[ "$err" == *"list/two.b: should not begin with the mark (charset = utf-8)"* ]]'
call --editorconfig -c -m '*.a;*.b' list
check "without -0 the reason stays on the line" eval '[[ "$out" == *"list/one.a: should begin with the mark (charset = utf-8-bom)"* ]]'

echo "editorconfig safety: $passed passed, $failed failed"
[ "$failed" = 0 ]
