#!/usr/bin/env bash
# bomcut-cli.exe on a Russian Windows: every line it writes is English, the system's reasons
# in its failures too.
#   language_test.sh BIN.exe HOLD_FILE.exe WINE_RUN
bin=$1 holder=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Wine takes the user's language from the locale. The shell of the Wine wrapper warns that
# this machine has no such locale itself: that line is not the program's.
call() {
  LC_ALL=ru_RU.UTF-8 "$wine_run" "$bin" "$@" >.out 2>.err
  status=$?
  err=$(grep -v '^bash: warning: setlocale' .err | tr -d '\r')
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  err: $err"; echo "  status: $status"; fi
}
english() { ! printf '%s' "$err" | LC_ALL=C grep -q '[^ -~]'; }

mkdir t
printf '\xef\xbb\xbfx' >t/held.txt
"$wine_run" "$holder" 't\held.txt' held.marker release.marker >/dev/null 2>&1 &
holder_pid=$!
# Until the holder has the file, however long it takes to start, or has ended.
while [ ! -e held.marker ] && kill -0 $holder_pid 2>/dev/null; do sleep 0.05; done

# path|what makes it fail
for row in "missing.txt|a file that is not there" "nowhere\\a.txt|a folder that is not there" \
           "t\\held.txt|a file another program holds"; do
  IFS='|' read -r path what <<<"$row"
  call "$path"
  check "$what: fails with the reason in English" \
    eval '[ $status = 2 ] && [[ "$err" == *"$path: "[A-Za-z]* ]] && english'
done
call -c t
check "a folder with a held file: the reason in English" \
  eval '[ $status = 2 ] && [[ "$err" == *"held.txt: "[A-Za-z]* ]] && english'

touch release.marker
wait "$holder_pid" 2>/dev/null
finish language
