#!/usr/bin/env bash
# The command line's conventions and its languages, through the real binary:
#   conventions_test.sh native BIN
#   conventions_test.sh wine BIN.exe WINE_RUN
set -u
mode=$1 bin=$2 wine_run=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$work"
passed=0 failed=0

# Runs the command line in the language of $lang (LANG natively; under Wine the locale, from
# which Wine takes the user's UI language), keeping $out, $err and $status.
lang=C.UTF-8
call() {
  if [ "$mode" = wine ]; then
    LC_ALL=$lang "$wine_run" "$bin" "$@" >.out 2>.err
  else
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$lang "$bin" "$@" >.out 2>.err
  fi
  status=$?
  out=$(tr '\\' '/' <.out | tr -d '\r')
  # The shell of the Wine wrapper warns when this machine has no such locale itself.
  err=$(grep -v '^bash: warning: setlocale' .err | tr '\\' '/' | tr -d '\r')
}
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; echo "  out: $out"; echo "  err: $err"; echo "  status: $status"; fi
}
mkdir -p t/sub
printf '\xef\xbb\xbfx' >t/a.txt
printf '\xef\xbb\xbfx' >t/sub/b.txt
printf 'x' >t/plain.md

# status|what standard error says (a part of it; empty: nothing)|arguments, one a line
while IFS='|' read -r expected said args; do
  [ -n "$expected" ] || continue
  mapfile -t argv < <(printf '%b\n' "$args")
  call "${argv[@]}"
  check "'${argv[*]}' exits $expected, says '$said'" \
    eval '[ "$status" = "$expected" ] && [[ "$err" == *"$said"* ]] && [ "$(printf "%s\n" "$err" | wc -l)" -le 2 ]'
done <<'CASES'
1|1 file carries the mark|--chec\n-d\nt
1|1 file carries the mark|--ch\n--no-sub\nt
1|2 files carry the mark|--check\nt
0|0 files carry the mark (*.md)|--che\n--ma=*.md\nt
64|option --in is ambiguous: --include-vcs, --include-online-only|--in\nt
64|option --n is ambiguous: --no-subfolders, --null|--n\nt
64|unknown option --checks|--checks\nt
64|option --check takes no value|--chec=yes\nt
64|option --mask needs a value|--ma=\nt
64|option -m needs a value|-m
64|option -m needs a value|-cm
64|-m needs a pattern; '*' matches every file|-m\n\nt
64|--mask needs a pattern; '*' matches every file|--mask\n\nt
64|--mask needs a pattern; '*' matches every file|--mas=;\nt
64|-m takes file name patterns, not paths: sub/x.txt|-cmsub/x.txt\nt
64|-x takes file or folder names, not paths: a/b|-x\na/b\nt
64|--exclude needs a name or a pattern|--excl\n\nt
64|-j takes a whole number from 1 to 9999|-j0\nt
64|--jobs takes a whole number from 1 to 9999|--jo=10000\nt
2|bomcut-cli: '': an empty path names no file or folder|
2|bomcut-cli: missing.txt: no such file or folder|missing.txt
2|bomcut-cli: missing.txt: no such file or folder|-f\nmissing.txt
2|bomcut-cli: nowhere/list.txt: no such file or folder|-f\nnowhere/list.txt
CASES

# A value is the next argument whatever it is: "--chec" given to -m is a mask, not --check.
call -m --chec t
check "an option's value is never taken for an abbreviation" eval '[ $status = 0 ] && [[ "$err" == "0 files changed (--chec), 0 failed" ]]'
call --version
check "--version: the version, the copyright, the license" \
  eval '[ $status = 0 ] && [ "$(printf "%s\n" "$out" | sed -n 2p)" = "Copyright (c) 2026 The bomcut developers" ] && [[ "$out" == *"MIT License"* ]]'

# The same in Russian, in the window's words; the English stays in a C locale.
lang=ru_RU.UTF-8
utf8() { printf '%s%s' "$out" "$err" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; }
call --help
check "Russian: the help" eval '[ $status = 0 ] && [[ "$out" == "Использование: bomcut-cli [ПАРАМЕТРЫ] ПУТЬ..."* ]] && [[ "$out" == *"--files-from ФАЙЛ"* ]] && utf8'
call --version
check "Russian: the license" eval '[ $status = 0 ] && [[ "$out" == *"Свободная программа под лицензией MIT"* ]]'
call -c t missing.txt
check "Russian: the summary and a failure" \
  eval '[ $status = 2 ] && [[ "$err" == *"bomcut-cli: missing.txt: путь не найден"* ]] && [[ "$err" == *"Найдено 2 файла(ов) с BOM (*.txt), ошибок: 1" ]] && utf8'
call -m "" t
check "Russian: bad usage" eval '[ $status = 64 ] && [ "$err" = "bomcut-cli: -m: нужна маска; '"'*'"' подходит к любому файлу (см. bomcut-cli --help)" ]'
call -v -m '*' t
check "Russian: why a file is unchanged" eval '[ $status = 0 ] && [[ "$err" == *"plain.md: не изменён: без BOM"* ]] && [[ "$err" == *"Обработано 2 файла(ов) (*), ошибок: 0" ]] && utf8'
printf '\xef\xbb\xbfx' >t/a.txt
printf '\xef\xbb\xbfx' >t/sub/b.txt
if [ "$mode" = native ]; then
  # As gettext: LC_ALL over LANG, and LANGUAGE only where the locale is not C.
  env -u LANGUAGE LANG=ru_RU.UTF-8 LC_ALL=C "$bin" -c t >.out 2>.err; status=$?; out=$(cat .out); err=$(cat .err)
  check "LC_ALL=C over a Russian LANG: English" eval '[ $status = 1 ] && [ "$err" = "2 files carry the mark (*.txt), 0 failed" ]'
  env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=ru "$bin" -c t >.out 2>.err; status=$?; out=$(cat .out); err=$(cat .err)
  check "LANGUAGE=ru beside an English LANG: Russian" eval '[ $status = 1 ] && [ "$err" = "Найдено 2 файла(ов) с BOM (*.txt), ошибок: 0" ]'
fi

echo "conventions: $passed passed, $failed failed"
[ "$failed" = 0 ]
