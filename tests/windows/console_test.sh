#!/usr/bin/env bash
# console_test.sh LINUX_DBXTOOL DBXTOOL_EXE MAKE_SAMPLE HELP_PAGE: dbxtool.exe in a console window
# shows every character of the sample's stations as itself, under the console code pages 850 and
# 65001 and under Wine's own; redirected, it writes the UTF-8 bytes the Linux dbxtool writes.
# Wine gives a program started from a terminal a console of that terminal: what reaches the
# console comes out there as UTF-8, with cursor controls among it, which are taken out here.
source "$(dirname "$0")/wine.sh"
"$make_sample" "$work/folder" "$help" > /dev/null
cd "$work/folder" || exit 1
# The program beside the folder, so that cmd takes its name without quotes (Wine would hand
# quotes on to cmd escaped).
cp "$windows" "$work/dbxtool.exe"
failures=0
shown_in_console() {  # the text the console shows for a command line of cmd
    script -qec "wine cmd /c '$1'" /dev/null < /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r'
}
for setting in "" "chcp 850 > nul &" "chcp 65001 > nul &"; do
    shown=$(shown_in_console "$setting ..\\dbxtool.exe show DJ0DEMO DG9XMP")
    for name in "Lieschen Müller" "Björn Beispiel"; do
        if ! grep -qF "$name" <<< "$shown"; then
            echo "console_test.sh: ${setting:-the default code page}: \"$name\" not shown; the console showed:" >&2
            echo "$shown" >&2
            failures=$((failures + 1))
        fi
    done
done
# Redirected from the console, the bytes are those of the Linux program.
script -qec "wine cmd /c '..\\dbxtool.exe show DJ0DEMO DG9XMP > windows.txt'" /dev/null < /dev/null > /dev/null
"$linux" show DJ0DEMO DG9XMP > linux.txt
if ! cmp -s windows.txt linux.txt; then
    echo "console_test.sh: redirected output differs from the Linux program's:" >&2
    diff <(od -c linux.txt) <(od -c windows.txt) >&2
    failures=$((failures + 1))
fi
wineserver -k
[ "$failures" -eq 0 ] && echo "console_test.sh: dbxtool.exe shows umlauts in the console and writes UTF-8 when redirected"
exit $((failures > 0))
