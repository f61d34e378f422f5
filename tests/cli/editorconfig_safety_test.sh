#!/usr/bin/env bash
# bomcut-cli --editorconfig where the declarations themselves are hostile or move: a FIFO, a
# device, a socket or a link to one in place of an .editorconfig, declarations another user
# cannot read, declarations that the run itself rewrites while an editor holds them open, a
# folder reached through a link and "..", and the NUL-separated list of --check.
#   editorconfig_safety_test.sh BIN
bin=$1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
chmod 755 "$work"
before_removal() { exec 9<&-; }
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
plain() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-x}" >"$1"; }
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
      eval '[ $status = 2 ] && [[ "$err" == *"t/tree/a.txt: "*".editorconfig cannot be read"* ]] && [[ "$err" == *"t/tree/b.txt: "*".editorconfig cannot be read"* ]] && is_marked t/tree/a.txt && is_marked t/tree/b.txt'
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
check "and the file is left as it was" is_marked t/tree/a.txt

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
    eval '[ $status = 2 ] && is_marked shared/mine/a.txt'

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
  check "and the files are left as they were" eval '! is_marked locked/mid/low/a.txt && is_marked locked/own/b.txt'

  # A temporary folder that another user owns (TMPDIR kept through su), or that anyone may
  # write to without the sticky bit, or with it. The run is held by its own standard output, a pipe of one
  # page left unread, once it has made its private folder and before it keeps the declarations
  # of z/; meanwhile that user moves the private folder away and puts a link to its own in its
  # place, whose c0/z leads to a folder of root's outside the tree. Nothing may be written
  # there, and every file is decided by its own declarations.
  cat >"$work/gate.py" <<'PY'
import fcntl, glob, os, subprocess, sys, time
# gate.py TMPDIR ATTACK -- RUN...: starts RUN with its output in an unread pipe, waits until it
# has made its private folder and blocks writing, runs ATTACK, then reads the output.
temporary, attack, command = sys.argv[1], sys.argv[2], sys.argv[4:]
reader, writer = os.pipe()
fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ
run = subprocess.Popen(command, stdout=writer, stderr=subprocess.DEVNULL)
os.close(writer)
gated = False
for _ in range(20000):
    if run.poll() is not None:
        break
    try:
        with open(f"/proc/{run.pid}/syscall") as call:
            parts = call.read().split()
        if parts[0] == "1" and parts[1] == "0x1" and glob.glob(temporary + "/bomcut-*"):
            gated = True
            break
    except (OSError, IndexError):
        pass
    time.sleep(0.001)
print("gated" if gated else "not gated", file=sys.stderr)
if attack == "kill":
    run.kill()
    run.wait()
    sys.exit(0)
subprocess.run(["bash", "-c", attack], check=False)
with os.fdopen(reader, "rb") as output:
    while output.read(65536):
        pass
sys.exit(run.wait(timeout=60))
PY
  attack='cd "$1" && for f in bomcut-*; do mv "$f" "gone-$f"; mkdir -p evil/c0 && chmod -R 777 evil && ln -s "$2" evil/c0/z && ln -s evil "$f"; done'
  for kind in owned open shared; do
    rm -rf race; mkdir -p race/tmp race/victim race/tree/a race/tree/z
    case $kind in
      owned) chown nobody race/tmp; chmod 755 race/tmp ;;
      open) chmod 777 race/tmp ;;
      shared) chmod 1777 race/tmp ;;  # as /tmp is: the library is given the path there
    esac
    printf 'root = true\n[*]\ncharset = utf-8\n' >race/tree/.editorconfig
    printf '[*]\ncharset = utf-8-bom\n' >race/tree/z/.editorconfig
    long=$(printf 'n%.0s' $(seq 120))
    for i in $(seq 400); do marked "race/tree/a/$long$i.txt"; done
    plain race/tree/z/b.txt
    TMPDIR="$work/race/tmp" timeout -k 2 60 python3 "$work/gate.py" "$work/race/tmp" \
      "setpriv --reuid nobody --regid nogroup --clear-groups bash -c '$attack' x $work/race/tmp $work/race/victim" \
      -- "$bin" --editorconfig -m '*' race/tree >"$work/.out" 2>"$work/.err"
    status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
    check "TMPDIR $kind by another user: the run was held with its private folder made" \
      eval '[[ "$err" == gated* ]]'
    check "TMPDIR $kind by another user: nothing written through the swapped folder" \
      eval '[ -z "$(ls -A race/victim)" ] && [ -z "$(find race/tmp/evil -type f 2>/dev/null)" ]'
    check "TMPDIR $kind by another user: each file decided by its own declarations, exit 0" \
      eval '[ $status = 0 ] && is_marked race/tree/z/b.txt && ! is_marked "race/tree/a/${long}1.txt"'
  done

  # A run killed while it holds its private folder leaves it; a run meanwhile leaves it to its
  # owner, and the next run after the kill removes it, but never another user's of that name.
  rm -rf race; mkdir -p race/tmp race/tree/a; chmod 1777 race/tmp
  printf 'root = true\n[*]\ncharset = utf-8\n' >race/tree/.editorconfig
  for i in $(seq 400); do marked "race/tree/a/$long$i.txt"; done
  mkdir race/tmp/bomcut-0123456789abcdef; chown nobody race/tmp/bomcut-0123456789abcdef
  chmod 700 race/tmp/bomcut-0123456789abcdef
  TMPDIR="$work/race/tmp" timeout -k 2 60 python3 "$work/gate.py" "$work/race/tmp" kill \
    -- "$bin" --editorconfig -c -m '*' race/tree >"$work/.out" 2>"$work/.err"
  err=$(cat "$work/.err") status=0
  left=$(ls race/tmp | grep -vx bomcut-0123456789abcdef)
  check "a killed run leaves its private folder" eval '[[ "$err" == gated* ]] && [ -n "$left" ]'
  TMPDIR="$work/race/tmp" call --editorconfig -c race/tree/a/${long}1.txt
  check "a later run removes what the killed run left, and only that" \
    eval '[ $status = 1 ] && [ "$(ls race/tmp)" = bomcut-0123456789abcdef ]'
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
check "and rewritten as that folder declares" eval '[ $status = 0 ] && ! is_marked linked/other/o.txt && ! is_marked linked/here/o.txt'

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

finish "editorconfig safety"
