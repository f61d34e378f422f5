#!/usr/bin/env bash
# Every place that names the release names the same one: the CMake project's version (which the
# programs, their version resources and the About box take), the top section of CHANGELOG.md and
# its date, the man page's version and date, the Debian changelog's version, distribution and
# day, the README's files and its pre-commit sample's rev, and the Windows README, which takes
# the version when the release is made.
#   version_test.sh SOURCE_ROOT
set -u
root=$1
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

version=$(sed -n 's/^project(bomcut VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "CMakeLists.txt gives the version ($version)" eval '[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]'

# Changes after a release gather under "## Unreleased" (which scripts/release.sh refuses to
# release) above the section of the version that CMakeLists.txt names.
top=$(grep '^## ' "$root/CHANGELOG.md" | grep -m1 -v '^## Unreleased$')
day=$(sed -n "s/^## $version — \([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\)$/\1/p" <<<"$top")
check "CHANGELOG.md's top release section is $version with its date ($top)" test -n "$day"
check "CHANGELOG.md has at most an Unreleased section above it" \
  eval '[ "$(grep "^## " "$root/CHANGELOG.md" | sed -n "1p;2p" | grep -c "^## Unreleased$")" -le 1 ] &&
        ! grep "^## " "$root/CHANGELOG.md" | sed 1d | grep -q "^## Unreleased$"'
check "CHANGELOG.md has one section for $version" test "$(grep -c "^## $version " "$root/CHANGELOG.md")" = 1

check "the man page is bomcut-cli $version of $day ($(head -1 "$root/docs/bomcut-cli.1"))" \
  test "$(head -1 "$root/docs/bomcut-cli.1")" = ".TH BOMCUT-CLI 1 $day \"bomcut-cli $version\" \"User Commands\""
check "the Russian man page is bomcut-cli $version of $day ($(head -1 "$root/docs/ru/bomcut-cli.1"))" \
  test "$(head -1 "$root/docs/ru/bomcut-cli.1")" = ".TH BOMCUT-CLI 1 $day \"bomcut-cli $version\" \"Пользовательские команды\""

debian=$root/debian/changelog
check "debian/changelog's entry is $version-1 for bookworm ($(head -1 "$debian"))" \
  eval 'head -1 "$debian" | grep -qxF "bomcut ($version-1) bookworm; urgency=medium"'
signed=$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$debian")
check "debian/changelog's entry is of $day ($signed)" \
  test "$(date -u -d "$signed" +%F 2>/dev/null)" = "$day"
check "debian/changelog names the project's maintainer, as debian/control does" \
  test "$(sed -n '0,/^ -- /s/^ -- \(.*>\)  .*/\1/p' "$debian")" = "$(sed -n 's/^Maintainer: //p' "$root/debian/control")"

readme=$root/README.md
check "README.md: \"Release $version carries these files\"" grep -q "^Release $version carries these files" "$readme"
stale=$(grep -o 'bomcut[-_][a-z-]*[0-9]\+\.[0-9]\+\.[0-9]\+' "$readme" | grep -v "[-_]$version\$" | sort -u | tr '\n' ' ')
check "README.md names no file of another version ($stale)" test -z "$stale"
check "README.md: the pre-commit sample's rev is v$version" \
  grep -qE "^ +rev: v$version( |$)" "$readme"
check "README.md: its commit is tagged v$version" grep -qF "tagged \`v$version\`" "$readme"

check "the About box takes the project's version" \
  grep -qF 'BOMCUT_ABOUT_VERSION L"@PROJECT_VERSION@"' "$root/src/services/about_values.h.in"
numbers=$(grep -o '[0-9]\+\.[0-9]\+\.[0-9]\+' "$root/docs/README-windows.txt" | sort -u | tr '\n' ' ')
check "the Windows README names no version of its own, only @VERSION@ ($numbers)" \
  eval '[ -z "$numbers" ] && grep -q "@VERSION@" "$root/docs/README-windows.txt"'

echo "versions: $passed passed, $failed failed"
[ "$failed" = 0 ]
