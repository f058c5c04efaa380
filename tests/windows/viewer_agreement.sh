#!/bin/bash
# i_view32.exe under Wine against i_view32 on Linux: for the same files, the same window title,
# message and picture size. Both viewers are the tests' builds (i_view32_report), which say them
# and end.
#   viewer_agreement.sh LINUX_VIEWER WINDOWS_VIEWER MAKE_SAMPLE HELP_PAGE
source "$(dirname "$0")/wine.sh"

"$make_sample" "$work/folder" "$help" > /dev/null || exit 1
cd "$work/folder" || exit 1
printf 'GIF89a-cut' > broken.gif
mkdir pictures

failures=0
for arguments in "DK1EXA.BMP /bf" "G0EXAMPL.BMP" "missing.png /bf" "quintara.dbx" "broken.gif" "pictures" ""; do
    # shellcheck disable=SC2086
    QT_QPA_PLATFORM=offscreen "$linux" $arguments > "$work/l.out" 2> /dev/null
    # shellcheck disable=SC2086
    wine "$windows" $arguments > "$work/w.out" 2> /dev/null
    # What the imaging library says of a damaged picture is its own: Qt's words in parentheses.
    sed -i 's/\(damaged or incomplete\) (.*)$/\1/' "$work/l.out"
    if ! cmp -s "$work/l.out" "$work/w.out"; then
        echo "FAILED: i_view32 $arguments"
        diff "$work/l.out" "$work/w.out"
        failures=$((failures + 1))
    fi
done
if [ $failures -gt 0 ]; then
    echo "$failures disagreements between i_view32 on Linux and i_view32.exe under Wine"
    exit 1
fi
echo "i_view32.exe under Wine agrees with i_view32 on Linux"
