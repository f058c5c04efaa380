#!/usr/bin/env bash
# installer_test.sh WINDOWS_BUILD MAKE_SAMPLE HELP_PAGE: the build's quintara.msi under Wine, in a
# Wine prefix and a home folder of its own, on the display the caller gives. A silent install
# puts the programs and the help page in the user's programs folder, both Start-menu shortcuts
# in place and the directory's folder Documents\Quintara; the program started through its
# shortcut works in that folder; an installer of a newer version, made here from the same
# files, replaces the install; a silent uninstall takes the programs and the shortcuts and
# leaves the folder and the directory in it.
set -u
build=$(realpath "$1") make_sample=$(realpath "$2") help=$(realpath "$3")
msi=$build/quintara.msi source=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'wineserver -k 2> /dev/null; rm -rf "$work"' EXIT
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
wineboot --init > /dev/null 2>&1
failures=0
fail() {
    echo "installer_test.sh: $*" >&2
    failures=$((failures + 1))
}
windows_folder() {  # a folder the system names, as a Linux path
    winepath -u "$(wine cmd /c echo "%$1%" 2> /dev/null | tr -d '\r')" 2> /dev/null
}
programs=$(windows_folder LOCALAPPDATA)/Programs/Quintara
menu="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Quintara"
folder=$(windows_folder USERPROFILE)/Documents/Quintara

wine msiexec /i "$(winepath -w "$msi")" /qn > /dev/null 2>&1 || fail "the silent install failed ($?)"
for file in quintara.exe dbxtool.exe i_view32.exe quintr_e.htm; do
    [ -f "$programs/$file" ] || fail "no $file in $programs"
done
for shortcut in "Quintara.lnk" "Quintara command prompt.lnk"; do
    [ -f "$menu/$shortcut" ] || fail "no Start-menu shortcut $shortcut"
done
[ -d "$folder" ] || fail "the directory's folder $folder was not made"

# Started as the Start menu starts it, the program opens the directory in that folder: its
# first look takes the folder lock, whose file it makes there.
"$make_sample" "$work/sample" "$help" > /dev/null
cp "$work/sample/quintara.dbx" "$folder/"
wine start "$(winepath -w "$menu/Quintara.lnk")" > /dev/null 2>&1
for _ in $(seq 100); do
    [ -f "$folder/quintara.lck" ] && break
    sleep 0.2
done
[ -f "$folder/quintara.lck" ] || fail "the program started by its shortcut did not open the directory in $folder"
# The prompt's shortcut runs cmd in that folder with dbxtool on its PATH.
strings -e l "$menu/Quintara command prompt.lnk" | grep -q 'PATH=' || fail "the prompt's shortcut sets no PATH"
wineserver -k
sleep 1

# A newer installer replaces the install: one entry under the installed apps, the newer one.
newer=$work/quintara-newer.msi
(cd "$build" && wixl --arch x64 -D Version=3.99 -D Files=Quintara -o "$newer" "$source/winpack/quintara.wxs") ||
    fail "the newer installer could not be made"
wine msiexec /i "$(winepath -w "$newer")" /qn > /dev/null 2>&1 || fail "the newer install failed ($?)"
installed=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2> /dev/null | tr -d '\r' |
            grep -A1 -E 'DisplayName +REG_SZ +Quintara$' | grep -oE 'DisplayVersion +REG_SZ +.*' | awk '{print $3}')
[ "$installed" = "3.99" ] || fail "after the newer install the installed apps show \"$installed\", not 3.99 alone"
[ -f "$programs/quintara.exe" ] || fail "the newer install left no quintara.exe"

wine msiexec /x "$(winepath -w "$newer")" /qn > /dev/null 2>&1 || fail "the silent uninstall failed ($?)"
for file in quintara.exe dbxtool.exe i_view32.exe quintr_e.htm; do
    [ -e "$programs/$file" ] && fail "$file is left after the uninstall"
done
[ -e "$menu" ] && fail "the Start-menu folder is left after the uninstall"
[ -f "$folder/quintara.dbx" ] || fail "the uninstall took the directory's folder or its directory"

[ "$failures" -eq 0 ] && echo "installer_test.sh: the installer installs and uninstalls as it should"
exit $((failures > 0))
