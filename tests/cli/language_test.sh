#!/usr/bin/env bash
# bomcut-cli.exe on a Russian Windows speaks Russian, the system's reasons in its failures too,
# and on an English one English: one line never mixes the two.
#   language_test.sh BIN.exe HOLD_FILE.exe WINE_RUN
bin=$1 holder=$2 wine_run=$3
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Wine takes the user's language from the locale. The shell of the Wine wrapper warns that
# this machine has no such locale itself: that line is not the program's.
call() {
  LC_ALL=$locale "$wine_run" "$bin" "$@" >.out 2>.err
  status=$?
  err=$(grep -v '^bash: warning: setlocale' .err | tr -d '\r')
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  err: $err"; echo "  status: $status"; fi
}
english() { ! printf '%s' "$err" | LC_ALL=C grep -q '[^ -~]'; }
# Every line in Russian: Cyrillic first after the name, and no English word beyond the name,
# the program's own, the summary's mask and the window's "BOM".
russian() {
  local rest=${err//"$1"/}
  printf '%s\n' "${err#*"$1: "}" | head -n 1 | LC_ALL=C grep -q $'^[\xd0\xd1]' &&
    ! printf '%s\n' "$rest" | sed -e 's/(\*\.txt)//' -e 's/BOM//g' -e 's/^bomcut-cli: //' | grep -q '[A-Za-z]\{3,\}'
}

mkdir t
printf '\xef\xbb\xbfx' >t/held.txt
"$wine_run" "$holder" 't\held.txt' held.marker release.marker >/dev/null 2>&1 &
holder_pid=$!
# Until the holder has the file, however long it takes to start, or has ended.
while [ ! -e held.marker ] && kill -0 $holder_pid 2>/dev/null; do sleep 0.05; done

for locale in ru_RU.UTF-8 en_US.UTF-8; do
  # path|what makes it fail
  for row in "missing.txt|a file that is not there" "nowhere\\a.txt|a folder that is not there" \
             "t\\held.txt|a file another program holds"; do
    IFS='|' read -r path what <<<"$row"
    call "$path"
    if [ "$locale" = en_US.UTF-8 ]; then
      check "$what: fails with the reason in English" \
        eval '[ $status = 2 ] && [[ "$err" == *"$path: "[A-Za-z]* ]] && english'
    else
      check "$what: fails with the reason in Russian" eval '[ $status = 2 ] && russian "$path"'
    fi
  done
  call -c t
  if [ "$locale" = en_US.UTF-8 ]; then
    check "a folder with a held file: the reason in English" \
      eval '[ $status = 2 ] && [[ "$err" == *"held.txt: "[A-Za-z]* ]] && english'
  else
    check "a folder with a held file: the reason in Russian" \
      eval '[ $status = 2 ] && russian "t\\held.txt"'
  fi
done

touch release.marker
wait "$holder_pid" 2>/dev/null
finish language
