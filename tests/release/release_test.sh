#!/usr/bin/env bash
# Checks what scripts/release.sh wrote to DIST: each archive holds one folder with the programs
# for its Windows, built for it, and the notices of everything linked into them; the package
# unpacks to a bomcut-cli that runs and knows its version, depends on what it links, and passes
# lintian, as its source package does; nothing but the build's record (.buildinfo) carries the
# time of the build.
#   release_test.sh DIST VERSION [BUILD [AGAIN]]
# BUILD: the release's build trees (their link maps tell what went into each program);
# AGAIN: what a second release build from clean trees wrote, to be the same bytes.
set -u
dist=$(cd "$1" && pwd) version=$2 build=${3:-} again=${4:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
kind() { file -b "$1"; }
# The Files paragraphs of a machine-readable copyright file, one a line: files|holders|license,
# continuation lines joined and each run of blanks made one space.
file_paragraphs() {
  awk 'function flush() { if (files != "") print files "|" holders "|" license; files = holders = license = field = "" }
       /^$/ { flush(); next }
       /^[A-Za-z-]+:/ { field = $1; sub(/^[A-Za-z-]+:[ \t]*/, "")
                        if (field == "Files:") files = $0; else if (field == "Copyright:") holders = $0
                        else if (field == "License:") license = $0
                        next }
       /^[ \t]/ { sub(/^[ \t]+/, "")
                  if (field == "Files:") files = files " " $0
                  else if (field == "Copyright:") holders = (holders == "" ? $0 : holders " " $0) }
       END { flush() }' "$1" | tr -s ' \t' ' '
}
# The text of a license's own paragraph, its blanks and line breaks made one space.
license_text() {
  awk -v want="License: $2" 'BEGIN { RS = "" } index($0, want "\n") == 1 { print }' "$1" | tr -s ' \t\n' ' '
}
copyright=$(grep -m1 '^Copyright' "$root/LICENSE")

# What a link map says the linker took from outside the project's own libraries, one
# component a line: each archive member pulled in and each object file loaded.
linked_components() {
  { linked_inputs "$@"
    # A header-only library leaves no archive behind, but its exceptions' type names stay.
    strings "$2" | grep -q 'N3CLI[0-9]' && echo CLI11
  } | sort -u
}
linked_inputs() {
  { sed -n 's/^\(\/[^ (]*\.a\)(.*/\1/p' "$1"; sed -n 's/^LOAD \(\/.*\.[ao]\)$/\1/p' "$1"; } |
    sort -u | while read -r input; do
      case $input in
        */libstdc++.a | */libgcc.a | */libgcc_eh.a | */crtbegin*.o | */crtend*.o)
          echo "GCC runtime" ;;
        */libeditorconfig.a | */third-party/*/lib/libeditorconfig_static.a) echo EditorConfig ;;
        */third-party/*/lib/libpcre2-8.a) echo PCRE2 ;;
        *-w64-mingw32/*/libpthread.a | *-w64-mingw32/*/libwinpthread.a) echo winpthreads ;;
        *-w64-mingw32/lib/*.a | *-w64-mingw32/lib/*.o) echo "mingw-w64 runtime" ;;
        # The C library's own start-up objects: the package depends on the C library.
        */libc_nonshared.a | */Scrt1.o | */crt1.o | */crti.o | */crtn.o) ;;
        *) echo "unknown: $input" ;;
      esac
    done
}
# How a component is named in the Windows notices and in the package's copyright file.
component_pattern() {
  case $1 in
    "GCC runtime") echo 'GCC runtime libraries (libgcc, libstdc++)' ;;
    winpthreads) echo '^3\. winpthreads' ;;
    "mingw-w64 runtime") echo '^2\. The mingw-w64 runtime' ;;
    CLI11) echo '^1\. CLI11' ;;
    EditorConfig) echo '^5\. The EditorConfig core library' ;;
    PCRE2) echo '^6\. PCRE2' ;;
    *) echo "$1 is not known to the notices" ;;
  esac
}

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  # Zip entries keep local time in two-second steps (an odd second is rounded up or down,
  # as the zip program chooses); the release writes them in UTC.
  zip_time=$(TZ=UTC date -d "@$((SOURCE_DATE_EPOCH / 2 * 2))" +%Y%m%d.%H%M%S)
  zip_time_up=$(TZ=UTC date -d "@$(((SOURCE_DATE_EPOCH + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
fi
for row in "win32|PE32 executable (GUI) Intel 80386|PE32 executable (console) Intel 80386" \
           "win64|PE32+ executable (GUI) x86-64|PE32+ executable (console) x86-64"; do
  IFS='|' read -r dir gui console <<<"$row"
  top=bomcut-$version-$dir
  zip=$dist/$top.zip
  check "$dir: archive made" test -f "$zip"
  [ -f "$zip" ] || continue
  listing=$(zipinfo -1 "$zip" | tr '\n' ' ')
  check "$dir: archive holds one folder, $top/, with the five files in order ($listing)" \
    test "$listing" = "$top/ $top/bomcut.exe $top/bomcut-cli.exe $top/README.txt $top/LICENSE.txt $top/THIRD-PARTY-NOTICES.txt "
  if [ -n "${zip_time:-}" ]; then
    times=$(zipinfo -T -l "$zip" | awk 'NF >= 9 && $1 ~ /^[-d]/ {print $8}' | sort -u | tr '\n' ' ')
    check "$dir: every entry dated at the last commit, $zip_time ($times)" \
      eval '[ "$times" = "$zip_time " ] || [ "$times" = "$zip_time_up " ]'
  fi
  check "$dir: entries carry no owner (zip -X)" eval '! zipinfo -v "$zip" | grep -q "Unix UID/GID"'
  mkdir -p "$work/$dir" && (cd "$work/$dir" && unzip -q "$zip")
  here=$work/$dir/$top
  check "$dir: bomcut.exe is $gui ($(kind "$here/bomcut.exe"))" \
    eval '[[ "$(kind "$here/bomcut.exe")" == "$gui"* ]]'
  check "$dir: bomcut-cli.exe is $console" eval '[[ "$(kind "$here/bomcut-cli.exe")" == "$console"* ]]'
  check "$dir: no debug information" eval '! objdump -h "$here/bomcut.exe" 2>/dev/null | grep -q "\.debug"'
  # Each program is one file: what it imports is Windows' own, nothing to ship beside it.
  for exe in bomcut.exe bomcut-cli.exe; do
    foreign=$(objdump -p "$here/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
                grep -vxE '(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|uxtheme|advapi32|msvcrt|ntdll|bcrypt|version)\.dll')
    check "$dir: $exe imports only Windows' own DLLs ($(echo $foreign))" test -z "$foreign"
  done
  for exe in bomcut.exe bomcut-cli.exe; do
    check "$dir: $exe carries version $version" \
      eval 'strings -el "$here/$exe" | grep -qx "$version" && strings "$here/$exe" | grep -q "version=\"$version.0\""'
    check "$dir: $exe has no link time in its header" \
      eval 'objdump -p "$here/$exe" | grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970"'
    check "$dir: $exe names the company and \"$copyright\"" \
      eval '[ "$(strings -el "$here/$exe" | grep -A1 -x CompanyName | tail -1)" = "The bomcut developers" ] &&
            strings -el "$here/$exe" | grep -A1 -x LegalCopyright | tail -1 | grep -qF "$copyright"'
  done
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    # The About box's words for the day of the last commit, as the build wrote them.
    months=(января февраля марта апреля мая июня июля августа сентября октября ноября декабря)
    read -r day month year < <(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%-d %-m %Y')
    for line in "Текущая версия программы: $version" "Дата сборки: $day ${months[month - 1]} $year года"; do
      check "$dir: the About box of bomcut.exe says \"$line\"" \
        eval 'iconv -c -f UTF-16LE -t UTF-8 "$here/bomcut.exe" | grep -aqF "$line"'
    done
  fi
  check "$dir: bomcut-cli.exe describes itself as removing or adding the mark" \
    eval '[ "$(strings -el "$here/bomcut-cli.exe" | grep -A1 -x FileDescription | tail -1)" = \
            "Removes or adds the UTF-8 byte-order mark of files, in place" ]'
  for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    check "$dir: $text is in CRLF lines" \
      eval '[ "$(grep -c $'"'"'\r$'"'"' "$here/$text")" = "$(wc -l <"$here/$text")" ]'
  done
  check "$dir: README.txt names the version" grep -q "bomcut $version" "$here/README.txt"
  width=$(sed 's/\r$//' "$here/README.txt" | LC_ALL=C.UTF-8 wc -L)
  check "$dir: README.txt's lines fit 88 columns (the longest: $width)" test "$width" -le 88
  # Both languages say it: SmartScreen, the exit codes in a batch file, which zip on 64-bit.
  # And what bomcut-cli does besides the window: adding the mark, and following .editorconfig.
  # And for PowerShell and PATH, the state folder, what -c looks at by default.
  for phrase in SmartScreen "if errorlevel 1" "if errorlevel 2" win64 SysWOW64 "bomcut-cli -a" \
                --editorconfig '.\bomcut-cli /?' PATH '%LOCALAPPDATA%\bomcut' 'bomcut-cli --repair' \
                '-c C:\docs              ' '*.txt' '(-m * '; do
    check "$dir: README.txt says \"$phrase\" in Russian and English" \
      eval '[ "$(grep -c -F -- "$phrase" "$here/README.txt")" -ge 2 ]'
  done
  if [ -n "$build" ]; then
    for exe in bomcut bomcut-cli; do
      map=$build/$dir/$exe.map
      check "$dir: link map of $exe.exe written" test -f "$map"
      [ -f "$map" ] || continue
      components=$(linked_components "$map" "$here/$exe.exe")
      check "$dir: $exe.exe links in the runtimes and winpthreads ($(echo $components))" \
        eval '[[ "$components" == *"GCC runtime"* && "$components" == *"mingw-w64 runtime"* && "$components" == *winpthreads* ]]'
      while read -r component; do
        check "$dir: THIRD-PARTY-NOTICES.txt names $component, linked into $exe.exe" \
          grep -q "$(component_pattern "$component")" "$here/THIRD-PARTY-NOTICES.txt"
      done <<<"$components"
    done
    check "$dir: bomcut-cli.exe holds CLI11" eval 'linked_components "$build/$dir/bomcut-cli.map" "$here/bomcut-cli.exe" | grep -qx CLI11'
    check "$dir: bomcut-cli.exe links in the EditorConfig library and PCRE2" \
      eval '[ "$(linked_components "$build/$dir/bomcut-cli.map" "$here/bomcut-cli.exe" | grep -cx "EditorConfig\|PCRE2")" = 2 ]'
  fi
done

deb=$(ls "$dist"/bomcut-cli_"$version"-1_*.deb 2>/dev/null | head -1)
check "package made, with Debian revision 1" test -n "$deb"
if [ -n "$deb" ]; then
  check "package is named for its version" eval '[ "$(dpkg-deb -f "$deb" Package Version | tr "\n" " ")" = "Package: bomcut-cli Version: $version-1 " ]'
  contents=$(dpkg-deb -c "$deb")
  doc=./usr/share/doc/bomcut-cli
  for path in ./usr/bin/bomcut-cli ./usr/share/man/man1/bomcut-cli.1.gz \
              ./usr/share/man/ru/man1/bomcut-cli.1.gz "$doc/copyright" \
              "$doc/changelog.Debian.gz" "$doc/changelog.gz" \
              ./usr/share/bash-completion/completions/bomcut-cli; do
    check "package holds $path" eval 'printf "%s\n" "$contents" | grep -q " $path\$"'
  done
  # Modes as a distribution's package has them, whatever the umask of the build.
  modes=$(printf '%s\n' "$contents" | awk '{ print $1, $6 }' | while read -r mode path; do
    case $mode:$path in
      drwxr-xr-x:*/ | -rwxr-xr-x:./usr/bin/bomcut-cli | -rw-r--r--:*[!/]) ;;
      *) echo "$mode $path" ;;
    esac
  done)
  check "package's folders are 0755, its program 0755 and its other files 0644
$modes" test -z "$modes"
  # As every build of the source package dates them: at the Debian changelog's entry.
  signed=$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$root/debian/changelog")
  if [ -n "$signed" ]; then
    stamp=$(TZ=UTC date -d "$signed" '+%Y-%m-%d %H:%M')
    check "package's files dated at the Debian changelog's entry, $stamp" \
      eval '[ "$(TZ=UTC dpkg-deb -c "$deb" | awk "{print \$4, \$5}" | sort -u)" = "$stamp" ]'
  fi
  dpkg -x "$deb" "$work/root"
  bin=$work/root/usr/bin/bomcut-cli
  check "unpacked bomcut-cli --version prints $version" \
    eval '[ "$("$bin" --version | head -1)" = "bomcut-cli $version" ]'
  # Each library the program needs, by the package that holds it here: one that Depends names.
  depends=" $(dpkg-deb -f "$deb" Depends | sed -E 's/\([^)]*\)//g; s/[,|]/ /g') "
  needed_packages=$(objdump -p "$bin" | sed -n 's/^ *NEEDED *//p' | while read -r library; do
    path=$(ldd "$bin" | awk -v l="$library" '$1 == l { print $3 }')
    # By the name the loader found, or where it leads, in /usr or not (merged /usr).
    for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
      dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && break
    done | grep . || echo "?$library"
  done | sort -u | tr '\n' ' ')
  check "unpacked bomcut-cli's libraries come from the packages it depends on ($needed_packages; Depends:$depends)" eval '(
    for package in $needed_packages; do [[ "$depends" == *" $package "* ]] || exit 1; done)'
  check "copyright file names each package bomcut-cli links shared ($needed_packages)" eval '(
    for package in $needed_packages; do grep -qw -- "$package" "$work/root/$doc/copyright" || exit 1; done)'
  check "unpacked bomcut-cli has no .comment section" eval '! readelf -S "$bin" | grep -q "\.comment"'
  check "unpacked bomcut-cli is hardened: PIE, read-only relocations bound now, stack protector" \
    eval 'readelf -h "$bin" | grep -q "DYN (Position-Independent Executable" &&
          readelf -l "$bin" | grep -q GNU_RELRO && readelf -d "$bin" | grep -q "BIND_NOW" &&
          nm -D "$bin" | grep -q " U __stack_chk_fail@"'
  if [ -n "$build" ] && [ -f "$build/linux/build.ninja" ]; then
    flags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    check "package's bomcut-cli compiled with $flags" \
      eval 'grep -q -F -- "$flags" "$build/linux/build.ninja"'
  fi
  if [ -n "$build" ] && [ -f "$build/linux/build.ninja" ]; then
    cmake --install "$build/linux" --prefix "$work/plain" >/dev/null 2>&1
    plain=$(cd "$work/plain" 2>/dev/null && find . -type f | sort | tr '\n' ' ')
    check "a plain cmake --install puts in the program, man page, completion and license, and no Debian file ($plain)" \
      test "$plain" = "./bin/bomcut-cli ./share/bash-completion/completions/bomcut-cli ./share/doc/bomcut-cli/changelog.gz ./share/doc/bomcut-cli/copyright ./share/man/man1/bomcut-cli.1.gz ./share/man/ru/man1/bomcut-cli.1.gz "
  fi
  check "changelog.Debian names $version-1, for bookworm" \
    eval 'zcat "$work/root/$doc/changelog.Debian.gz" | head -1 | grep -q "^bomcut ($version-1) bookworm;"'
  copyright_file=$work/root/$doc/copyright
  check "copyright file is machine-readable" \
    eval 'head -1 "$copyright_file" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"'
  # In a subshell: the loop's exit ends the check, not the whole check run. A paragraph may
  # name several licenses ("A and B", "A or B"), each with its own paragraph of text.
  check "copyright file has a License paragraph for each license it names" eval '(
    for license in $(sed -n "s/^License: //p" "$copyright_file" | sed "s/ and /\n/g; s/ or /\n/g" |
                       sort -u | tr " " "_"); do
      grep -q -x "License: ${license//_/ }" "$copyright_file" || exit 1
    done)'
  # Each Files pattern names files of the source, as the upstream tarball holds them.
  orig=$(ls "$dist"/bomcut_"$version".orig.tar.xz 2>/dev/null)
  check "upstream tarball made" test -n "$orig"
  if [ -n "$orig" ]; then
    tar -tf "$orig" | sed 's,^[^/]*/,,' >"$work/source-files"
    set -f
    for pattern in $(sed -n 's/^Files: //p' "$copyright_file"); do
      check "copyright file: Files: $pattern matches a file of the source" \
        eval '(while read -r f; do [[ "$f" == $pattern ]] && exit 0; done <"$work/source-files"; exit 1)'
    done
    set +f
  fi
  check "copyright file names \"$copyright\"" grep -qF "${copyright#Copyright (c) }" "$copyright_file"
  if [ -n "$build" ] && [ -f "$build/linux/bomcut-cli.map" ]; then
    components=$(linked_components "$build/linux/bomcut-cli.map" "$bin")
    # Besides its own code, CLI11 alone: the C++ runtime and the EditorConfig library are
    # linked shared; of GCC only the start-up code that every program carries.
    check "package's bomcut-cli links in CLI11 and GCC's start-up code alone ($(echo $components))" \
      test "$(echo $components)" = "CLI11 GCC runtime"
    check "copyright file names CLI11 with its notice and license" \
      eval 'grep -q "code of CLI11" "$copyright_file" && grep -q "University of Cincinnati" "$copyright_file" &&
            grep -q "Neither the name of the University" "$copyright_file"'
  fi
  check "man page reads" eval 'zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | grep -q "^.TH BOMCUT-CLI 1"'
  check "man page has no mandoc warning nor error
$(zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | mandoc -Tlint -Wwarning 2>&1)" \
    eval 'zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | mandoc -Tlint -Wwarning >/dev/null 2>&1'
  released=$(sed -n "s/^## $version — \([0-9-]*\)$/\1/p" "$root/CHANGELOG.md")
  check "man page is dated $released, the day CHANGELOG.md gives $version, and names it" \
    eval 'zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" |
          grep -qxF ".TH BOMCUT-CLI 1 ${released:-none} \"bomcut-cli $version\" \"User Commands\""'
  check "man page names every option of --help" eval '(
    for option in $("$bin" --help | grep -o -- "--[a-z-]*" | sort -u); do
      zcat "$work/root/usr/share/man/man1/bomcut-cli.1.gz" | sed "s/\\\\-/-/g" | grep -q -- "$option" || exit 1
    done)'
  # The completion as bash runs it, with the two helpers that bash-completion would give it.
  complete_words() {
    bash -c '_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
             _filedir() { :; }
             source "$1"; shift; COMP_WORDS=(bomcut-cli "$@"); COMP_CWORD=$#; _bomcut_cli
             printf "%s\n" "${COMPREPLY[@]}"' _ "$work/root/usr/share/bash-completion/completions/bomcut-cli" "$@" | sort
  }
  check "completion offers every option of --help, short and long, after -" eval '
    [ "$(complete_words -)" = "$("$bin" --help | grep -E "^ +-" | sed -E "s/^ +//; s/  .*//" |
                                grep -oE -- "--?[a-zA-Z0-9][a-zA-Z0-9-]*" | sort -u)" ]'
  check "completion offers only long options after --" eval '! complete_words -- | grep -qv "^--"'
  check "completion offers no option once a word -- has ended them" \
    eval '[ -z "$(complete_words -c -- -)" ] && [ -z "$(complete_words -- x --)" ]'
  check "completion still offers options before a later --" eval '[ -n "$(complete_words - --)" ]'
  # lintian leaves its caches of the package's ELF files in the temporary folder: this one is
  # removed at the end.
  # The source package too: what a packager takes.
  dsc=$(ls "$dist"/bomcut_"$version"-1.dsc 2>/dev/null)
  check "source package made (.dsc)" test -n "$dsc"
  lintian_output=$(TMPDIR=$work lintian --info --display-level ">=pedantic" --tag-display-limit 0 $dsc "$deb" 2>&1)
  # P: no-homepage-field stays until the project has a public page to name.
  check "lintian reports no error, warning or information on the package and its source
$(printf '%s\n' "$lintian_output" | grep -E '^(E|W|I|P): ')" \
    eval '! printf "%s\n" "$lintian_output" | grep -qE "^(E|W|I): |hardening-|binary-has-unneeded-section|no-changelog"'
  if [ -n "$dsc" ]; then
    check "the source package's files are in the release, as the .dsc lists them" \
      eval '(cd "$dist" && awk "/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on {print \$1 \"  \" \$3}" "$dsc" |
             sha256sum --quiet -c -)'
    check "the .dsc names the Debian build dependencies" eval 'grep -q "^Build-Depends: debhelper-compat (= 13)" "$dsc"'
  fi
  buildinfo=$(ls "$dist"/bomcut_"$version"-1_*.buildinfo 2>/dev/null)
  check "the build's record is in the release (.buildinfo)" test -n "$buildinfo"
  if [ -n "$buildinfo" ]; then
    check "the .buildinfo gives the version of each build dependency (libc6-dev, g++-12, libeditorconfig-dev, libcli11-dev)" \
      eval '(for p in libc6-dev g++-12 libeditorconfig-dev libcli11-dev; do
               grep -qF " $p (= " "$buildinfo" || exit 1; done)'
    check "the .buildinfo holds the checksum of the package" \
      grep -q " $(sha256sum <"$deb" | cut -d" " -f1) [0-9]* $(basename "$deb")$" "$buildinfo"
  fi
fi
check "checksums hold" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'
if [ -n "$again" ]; then
  # All but the record of the build, which says when it was made.
  check "a second build from clean trees wrote the same bytes
$(diff "$dist/SHA256SUMS" "$again/SHA256SUMS" 2>&1)" \
    eval 'cmp -s <(grep -v "\.buildinfo$" "$dist/SHA256SUMS") <(grep -v "\.buildinfo$" "$again/SHA256SUMS")'
fi

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]
