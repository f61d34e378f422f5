#!/usr/bin/env bash
# Checks what scripts/release.sh wrote to DIST: each archive holds the programs for its
# Windows, built for it; the package unpacks to a bomcut-cli that runs and knows its version.
#   release_test.sh DIST VERSION
set -u
dist=$(cd "$1" && pwd) version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
kind() { file -b "$1"; }

for row in "win32|PE32 executable (GUI) Intel 80386|PE32 executable (console) Intel 80386" \
           "win64|PE32+ executable (GUI) x86-64|PE32+ executable (console) x86-64"; do
  IFS='|' read -r dir gui console <<<"$row"
  zip=$dist/bomcut-$version-$dir.zip
  check "$dir: archive made" test -f "$zip"
  [ -f "$zip" ] || continue
  listing=$(cd "$work" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')
  check "$dir: archive holds the four files ($listing)" \
    test "$listing" = "LICENSE.txt README.txt bomcut-cli.exe bomcut.exe "
  mkdir -p "$work/$dir" && (cd "$work/$dir" && cmake -E tar xf "$zip")
  check "$dir: bomcut.exe is $gui ($(kind "$work/$dir/bomcut.exe"))" \
    eval '[[ "$(kind "$work/$dir/bomcut.exe")" == "$gui"* ]]'
  check "$dir: bomcut-cli.exe is $console" eval '[[ "$(kind "$work/$dir/bomcut-cli.exe")" == "$console"* ]]'
  check "$dir: no debug information" eval '! objdump -h "$work/$dir/bomcut.exe" 2>/dev/null | grep -q "\.debug"'
  for exe in bomcut.exe bomcut-cli.exe; do
    check "$dir: $exe carries version $version" \
      eval 'strings -el "$work/$dir/$exe" | grep -qx "$version" && strings "$work/$dir/$exe" | grep -q "version=\"$version.0\""'
  done
  check "$dir: README.txt names the version, in CRLF lines" \
    eval 'grep -q "bomcut $version" "$work/$dir/README.txt" && [ "$(grep -c $'"'"'\r$'"'"' "$work/$dir/README.txt")" = "$(wc -l <"$work/$dir/README.txt")" ]'
done

deb=$(ls "$dist"/bomcut-cli_"$version"_*.deb 2>/dev/null | head -1)
check "package made" test -n "$deb"
if [ -n "$deb" ]; then
  check "package is named for its version" eval '[ "$(dpkg-deb -f "$deb" Package Version | tr "\n" " ")" = "Package: bomcut-cli Version: $version " ]'
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/bin/bomcut-cli ./usr/share/man/man1/bomcut-cli.1.gz \
              ./usr/share/doc/bomcut-cli/copyright ./usr/share/bash-completion/completions/bomcut-cli; do
    check "package holds $path" eval 'printf "%s\n" "$contents" | grep -q " $path\$"'
  done
  dpkg -x "$deb" "$work/root"
  check "unpacked bomcut-cli --version prints $version" \
    eval '[ "$("$work/root/usr/bin/bomcut-cli" --version | head -1)" = "bomcut-cli $version" ]'
  check "unpacked bomcut-cli needs no C++ runtime" eval '! ldd "$work/root/usr/bin/bomcut-cli" | grep -q "libstdc++"'
  check "man page reads" eval 'zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | grep -q "^.TH BOMCUT-CLI 1"'
  check "man page names every option of --help" eval '
    for option in $("$work/root/usr/bin/bomcut-cli" --help | grep -o -- "--[a-z-]*" | sort -u); do
      zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | sed "s/\\\\-/-/g" | grep -q -- "$option" || exit 1
    done'
fi
check "checksums hold" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]
