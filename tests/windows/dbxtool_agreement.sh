#!/bin/bash
# dbxtool.exe under Wine against dbxtool on Linux: the same commands on two copies of the same
# folder give the same output, the same status and the same files, byte for byte.
#   dbxtool_agreement.sh LINUX_DBXTOOL WINDOWS_DBXTOOL MAKE_SAMPLE HELP_PAGE
source "$(dirname "$0")/wine.sh"

"$make_sample" "$work/sample" "$help" > /dev/null || exit 1
printf 'call,name,notiz\nDL9NEW,Neu Müller,"zwei\r\nZeilen"\nDL0TEST,OV Musterstadt (club),\n' > "$work/sample/rows.csv"
rm -f "$work/sample/quintara.lck"
mkdir "$work/sample/empty"

# One command on both folders; where a message names the folder, it names the same one.
failures=0
run() {
    local stdin=$1; shift
    (cd "$work/linux" && "$linux" "$@" < "$stdin" > "$work/l.out" 2> "$work/l.err"); local lstatus=$?
    (cd "$work/windows" && wine "$windows" "$@" < "$stdin" > "$work/w.out" 2> "$work/w.err"); local wstatus=$?
    sed -i "s|$work/linux|FOLDER|g" "$work/l.out" "$work/l.err"
    # Windows spells the same folder with a drive and backslashes.
    sed -i "s|Z:${work//\//\\\\}\\\\windows|FOLDER|g; s|FOLDER\\\\|FOLDER/|g" "$work/w.out" "$work/w.err"
    if [ $lstatus != $wstatus ] || ! cmp -s "$work/l.out" "$work/w.out" || ! cmp -s "$work/l.err" "$work/w.err"; then
        echo "FAILED: dbxtool $* (status $lstatus on Linux, $wstatus under Wine)"
        diff <(cat "$work/l.out" "$work/l.err") <(cat "$work/w.out" "$work/w.err") | head -20
        failures=$((failures + 1))
    fi
}
same_files() {
    for file in "$work/linux"/*; do
        name=$(basename "$file")
        [ "$name" = quintara.lck ] || [ -d "$file" ] && continue
        if ! cmp -s "$file" "$work/windows/$name"; then
            echo "FAILED: $name differs after dbxtool $*"
            failures=$((failures + 1))
        fi
    done
    if [ "$(ls "$work/linux" | grep -v quintara.lck)" != "$(ls "$work/windows" | grep -v quintara.lck)" ]; then
        echo "FAILED: the folders hold different files after dbxtool $*"
        failures=$((failures + 1))
    fi
}

cp -r "$work/sample" "$work/linux"
cp -r "$work/sample" "$work/windows"
none=/dev/null
while IFS= read -r line; do
    [ -z "$line" ] && continue
    eval "set -- $line"
    run "$none" "$@"
    same_files "$@"
done <<'COMMANDS'
list
show DL0TEST
show DL0TST
show dl0test
find '*müller*'
find --field dok 'Z9?'
find --field plz '0*'
near JO62QM --km 30
near XX99 --km 30
check
check --all
export --format json
export --fields call,name,e_mail
export --bom members.csv
export --format json stations.json
export quintara.dbx
merge
import rows.csv
import rows.csv --update-file
import rows.csv --update-file --overwrite
import nothing.csv
delete --yes DO9SMP
delete --yes NOBODY
delete DL0TEST
show --help
frobnicate
-C nowhere list
-C empty list
-C empty merge
COMMANDS

# Standard input: an import read from a pipe, into a copy of its own, as on Linux.
run "$work/sample/rows.csv" import -
same_files import -

if [ $failures -gt 0 ]; then
    echo "$failures disagreements between dbxtool on Linux and dbxtool.exe under Wine"
    exit 1
fi
echo "dbxtool.exe under Wine agrees with dbxtool on Linux"
