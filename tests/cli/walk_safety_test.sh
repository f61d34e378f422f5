#!/usr/bin/env bash
# What bomcut-cli walks is the tree it was given, whatever another program does to it meanwhile
# and whatever state the shell that started it is in.
#   walk_safety_test.sh BIN RACE_HELPER
bin=$1 helper=$2
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
before_removal() { umount "$work/xdev/mounted" 2>/dev/null; }

# A folder of the tree and a link to a folder outside it change places, over and over, while
# the tree is stripped: nothing outside may lose its mark, and no folder that exists only
# outside may be entered. The same names inside and outside catch a file opened through a
# swapped folder as well as a folder entered through one.
marked outside/a.txt
marked outside/only-outside/deep.txt
marked tree/sub/a.txt
marked tree/sub/b.txt
ln -s ../outside tree/lnk
# Until the swaps have begun, or the swapper has failed.
swapping() {
  while [ ! -e swapping ] && kill -0 $swapper 2>/dev/null; do sleep 0.01; done
  rm -f swapping
}
"$helper" exchange tree/sub tree/lnk swapping >swaps &
swapper=$!
swapping
escaped=0 entered=0 runs=0 stripped=0
# Up to 300 runs; past the 25 s that bound the cost, only until the tree was seen stripped,
# which a slow machine may take longer to show.
deadline=$((SECONDS + 25))
while [ $runs -lt 300 ] && { [ $SECONDS -lt $deadline ] || [ $stripped = 0 ]; }; do
  runs=$((runs + 1))
  "$bin" -j4 -q tree >run.out 2>run.err
  is_marked outside/a.txt && is_marked outside/only-outside/deep.txt || escaped=$((escaped + 1))
  grep -q only-outside run.out run.err && entered=$((entered + 1))
  # Marked again for the next round, wherever the swap has the folder now.
  for f in outside/a.txt outside/only-outside/deep.txt; do is_marked $f || marked $f; done
  for d in tree/sub tree/lnk; do
    for f in a b; do
      [ -d "$d" ] && [ ! -L "$d" ] && [ -f "$d/$f.txt" ] && ! is_marked "$d/$f.txt" && {
        stripped=$((stripped + 1)); marked "$d/$f.txt"; }
    done
  done
done
kill -TERM $swapper; wait $swapper
out="runs $runs, swaps $(cat swaps), stripped inside $stripped"
check "a swapped link never leads the strip outside the tree ($out)" [ $escaped = 0 ]
check "a folder that exists only outside is never entered" [ $entered = 0 ]
check "the tree itself was stripped while the swaps ran" [ $stripped -gt 0 ]

# Two names of the tree exchanged while it is stripped: each file loses at most its first mark
# (each began with two), and none is ever said to be changed when it was not.
rm -rf tree; mkdir tree
lost_two=0 runs=0
big() { { printf '\xef\xbb\xbf\xef\xbb\xbf'; head -c 3000000 /dev/zero | tr '\0' x; } >"$1"; }
deadline=$((SECONDS + 20))
while [ $runs -lt 100 ] && [ $SECONDS -lt $deadline ]; do
  runs=$((runs + 1))
  big tree/one.txt; big tree/two.txt
  "$helper" exchange tree/one.txt tree/two.txt swapping >swaps &
  swapper=$!
  swapping
  "$bin" -j4 -q tree >run.out 2>run.err
  kill -TERM $swapper; wait $swapper
  for f in tree/one.txt tree/two.txt; do is_marked "$f" || lost_two=$((lost_two + 1)); done
done
check "a file rewritten is the file that was probed: no file loses two marks" [ $lost_two = 0 ]

# A second run that comes to a file while the first one rewrites it: it finds a file changed
# since it came to it, and leaves it as the first left it (each began with two marks). The
# first run is stopped once its lease shows that it is rewriting the file, and goes on only
# after the second has ended: the second always comes during the rewrite. A round whose first
# run ended before its lease was seen tested nothing and does not count; three rounds must.
lost_two=0 met=0 unmet=0
while [ $met -lt 3 ] && [ $unmet -lt 10 ]; do
  { printf '\xef\xbb\xbf\xef\xbb\xbf'; head -c $((64 * 1024 * 1024)) /dev/zero; } >two.txt
  "$bin" -q two.txt 2>first.err & first=$!
  if "$helper" stop-when-leased $first two.txt; then
    met=$((met + 1))
    "$bin" -q two.txt 2>second.err
    kill -CONT $first
    wait $first
    is_marked two.txt || lost_two=$((lost_two + 1))
  else
    unmet=$((unmet + 1))
    wait $first
  fi
done
rm -f two.txt
out="$met rounds met the rewrite, $unmet did not: $(cat first.err second.err 2>/dev/null)"
if [ $met = 0 ]; then
  echo "skipped: two runs at once (no lease was seen in $unmet rounds: none is granted here)"
else
  check "two runs at once take one mark only" [ $lost_two = 0 ]
  check "every round met the first run inside its rewrite" [ $met = 3 ]
fi

# In a working folder that has been removed, "." and ".." name nothing: they are failures, and
# nothing else is walked (before, they became "/").
mkdir gone
out=$(cd gone && rmdir ../gone && "$bin" -c -d . .. missing.txt 2>"$work/.err"; echo "status $?")
err=$(cat "$work/.err")
check "a removed working folder is a failure, not the root" eval '[[ "$out" == "status 2" ]] && [[ "$err" == *".: the current folder no longer exists"* ]] && [[ "$err" == *"..: the current folder no longer exists"* ]] && [[ "$err" == *"missing.txt: the current folder no longer exists"* ]]'

# "lnk/.." is the folder above the link's target, as the kernel and every other program say.
rm -rf k; marked k/top.txt; marked k/real/up.txt; mkdir -p k/real/in k/elsewhere
ln -s ../real/in k/elsewhere/lnk
call -c k/elsewhere/lnk/..
check "lnk/.. is the parent of the link's target" eval '[ $status = 1 ] && [ "$out" = k/elsewhere/lnk/../up.txt ]'

# A path that is there but cannot be reached says why.
marked plain.txt
call -c plain.txt/sub "$(printf 'n%.0s' $(seq 300))"
check "the system's reason, not 'no such file'" eval '[ $status = 2 ] && [[ "$err" == *"plain.txt/sub: Not a directory"* ]] && [[ "$err" == *"File name too long"* ]]'
# As root nothing is denied: the case runs as nobody, who must reach this folder and the binary.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
chmod 755 "$work"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
   as_nobody sh -c 'cd "$1" && "$2" --version' _ "$work" "$bin" >/dev/null 2>&1; then
  mkdir -p locked/in; marked locked/in/x.txt; chmod 700 locked
  out=$(as_nobody "$bin" -c locked/in/x.txt 2>&1)
  check "permission denied is said" eval '[[ "$out" == *"locked/in/x.txt: Permission denied"* ]]'
  chmod 755 locked
elif [ "$(id -u)" != 0 ]; then
  mkdir -p locked/in; marked locked/in/x.txt; chmod 000 locked
  call -c locked/in/x.txt
  check "permission denied is said" eval '[[ "$err" == *"locked/in/x.txt: Permission denied"* ]]'
  chmod 755 locked
else
  echo "skipped: permission denied (as root it needs setpriv, and the user nobody able to reach $work and $bin)"
fi

# A list's names are reached as a walk reaches what it finds: a folder of the name that is a
# link (swapped in after the list was made) leads nowhere.
rm -rf tree outside; marked outside/x.txt; marked tree/real/x.txt; ln -s ../outside tree/sub
printf '%s\n' tree/sub/x.txt tree/real/x.txt ./tree/real/../real/x.txt >list
call -f list
check "a list's name through a link in the middle is passed over" eval '[ $status = 0 ] && [ "$out" = tree/real/x.txt ] && is_marked outside/x.txt'
printf '%s\n' tree/nothing/x.txt tree/real >list
marked tree/real/y.txt
call -c -f list
check "a listed folder is walked, a missing name is said" eval '[ $status = 2 ] && [ "$out" = tree/real/y.txt ] && [[ "$err" == *"tree/nothing/x.txt: no such file or folder"* ]]'

# With -X a folder on another file system, mounted into the tree, is not entered.
if [ "$(id -u)" = 0 ] && mkdir -p xdev/mounted && mount -t tmpfs -o size=1m tmpfs xdev/mounted 2>/dev/null; then
  marked xdev/here.txt; marked xdev/mounted/there.txt
  call -c -X xdev
  check "-X does not enter another file system" eval '[ $status = 1 ] && [ "$out" = xdev/here.txt ]'
  call -c xdev
  check "without -X it does" eval '[ $status = 1 ] && [[ "$out" == *xdev/mounted/there.txt* ]]'
  umount xdev/mounted
else
  echo "skipped: -X (mounting a file system needs root, and a mount allowed here)"
fi

finish "walk safety tests"
