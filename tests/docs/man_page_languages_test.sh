#!/usr/bin/env bash
# The Russian man page beside the English one: clean for mandoc, of the same version and date,
# naming every option of --help.
#   man_page_languages_test.sh ENGLISH_PAGE RUSSIAN_PAGE BIN
set -u
english=$1 russian=$2 bin=$3
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
th() { sed -n 's/^\.TH BOMCUT-CLI 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p' "$1"; }
check "the Russian page has no mandoc warning nor error: $(mandoc -Tlint -Wwarning "$russian" 2>&1)" \
  mandoc -Tlint -Wwarning "$russian"
check "the Russian page is of the English one's date and version ($(th "$english"))" \
  eval '[ -n "$(th "$english")" ] && [ "$(th "$russian")" = "$(th "$english")" ]'
check "man renders the Russian page without a warning" \
  eval '[ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$russian" 2>&1 >/dev/null)" ]'
for option in $(LANG=C.UTF-8 "$bin" --help | grep -o -- "--[a-z-]*" | grep -vx -- --option | sort -u); do
  check "the Russian page names $option" eval 'sed "s/\\\\-/-/g" "$russian" | grep -q -- "$option"'
done
echo "man page languages: $passed passed, $failed failed"
[ "$failed" = 0 ]
