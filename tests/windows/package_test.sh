#!/usr/bin/env bash
# package_test.sh WINDOWS_BUILD: what make windows ships. The zip holds the programs, the help
# page written for Windows and the first steps; the shipped programs carry no debug information, and name the file beside the build's
# debug/ folder that holds it; the installer names the program and its version.
set -u
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "package_test.sh: $*" >&2
    failures=$((failures + 1))
}

listing=$(unzip -Z1 "$build/quintara-windows.zip") || fail "quintara-windows.zip cannot be read"
for file in quintara.exe dbxtool.exe i_view32.exe quintr_e.htm README.txt; do
    grep -qx "Quintara/$file" <<< "$listing" || fail "the zip lacks Quintara/$file"
done

# The first steps, with Windows' line ends: where the directory lives, how to start, import
# and find the help.
readme=$(unzip -p "$build/quintara-windows.zip" Quintara/README.txt)
lines=$(printf '%s' "$readme" | grep -c '')
[ "$(printf '%s' "$readme" | grep -c $'\r$')" -eq "$lines" ] || fail "README.txt has lines without CR LF"
for words in "Where the directory lives" "Documents\\Quintara" "quintara.dbx" "dbxtool import-licences" \
             "quintr_e.htm" "Help > Help"; do
    grep -qF "$words" <<< "$readme" || fail "README.txt does not say \"$words\""
done

# The help page speaks of Windows alone: no Linux path or desktop, none of the source's marks.
page=$(unzip -p "$build/quintara-windows.zip" Quintara/quintr_e.htm)
for linux in "~/" "/usr/" "/home" "home folder" "desktop's" "xdg" "<!--linux" "<!--/linux" "<!--windows" \
             "windows-->"; do
    grep -qF -- "$linux" <<< "$page" && fail "the Windows help page says \"$linux\""
done
for words in "Start menu" "Documents\\Quintara" "Quintara command prompt" "dbxtool.exe" "When Windows cannot"; do
    grep -qF "$words" <<< "$page" || fail "the Windows help page does not say \"$words\""
done

for program in quintara dbxtool i_view32; do
    sections=$(x86_64-w64-mingw32-objdump -h "$build/Quintara/$program.exe")
    grep -q "\.debug_info" <<< "$sections" && fail "$program.exe still carries its debug information"
    x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/link" "$build/Quintara/$program.exe" \
        "$work/copy" 2> /dev/null
    link=$(strings -n 3 "$work/link" 2> /dev/null | head -n 1)
    [ "$link" = "$program.exe.debug" ] || fail "$program.exe names no debug file (\"$link\")"
    x86_64-w64-mingw32-objdump -h "$build/debug/$program.exe.debug" 2> /dev/null | grep -q "\.debug_info" ||
        fail "debug/$program.exe.debug holds no debug information"
done

# The installer's properties name the program and its version.
properties=$(msiinfo export "$build/quintara.msi" Property 2> /dev/null | tr -d '\r')
for property in "ProductName	Quintara" "ProductVersion	3.01" "Manufacturer	The Quintara project"; do
    grep -qxF "$property" <<< "$properties" || fail "the installer lacks the property \"$property\""
done
msiinfo suminfo "$build/quintara.msi" 2> /dev/null | grep -q "^Subject: Quintara 3.01" ||
    fail "the installer's summary does not name Quintara 3.01"

[ "$failures" -eq 0 ] && echo "package_test.sh: the package is whole"
exit $((failures > 0))
