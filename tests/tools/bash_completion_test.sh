#!/bin/bash
# dbxtool's bash completion, sourced into a bash of its own and asked as bash asks it (COMP_WORDS,
# COMP_CWORD, the function, then COMPREPLY), in a folder with a small directory and in a folder
# with none.
#   bash_completion_test.sh COMPLETION_FILE DBXTOOL
set -u
export LC_ALL=C
completion=$1 dbxtool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir "$work/club" "$work/empty" "$work/club/logs"
printf 'call,name\nDL1ABC,Anna\nDL2XYZ,Bert\nDK5Q,Carl\n"DL3 ""Q""",Dora\n' > "$work/members.csv"
(cd "$work/club" && "$dbxtool" import ../members.csv > /dev/null) || { echo "FAIL: no sample directory"; exit 1; }
cp -r "$work/club" "$work/my club"
touch "$work/club/members.csv" "$work/club/merge.upd"
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: sourcing $completion"; exit 1; }
complete -p dbxtool > /dev/null || { echo "FAIL: no completion for dbxtool"; failed=1; }

# expect FOLDER "WORDS" "COMPLETIONS": the completions, sorted and joined by spaces, of the last
# of WORDS (split at spaces, as bash splits them, = on its own; a trailing space begins an empty
# word; split at | instead when WORDS hold one, for words with spaces), run in FOLDER.
# COMPLETIONS ending in " ..." need only be among them, so that a command
# or an option dbxtool gains does not fail the test.
expect() {
  local folder=$1 line=$2 expected=$3 got
  local separator=" "
  [[ $line == *"|"* ]] && separator="|"
  IFS=$separator read -r -a COMP_WORDS <<< "$line"
  [[ $line == *"$separator" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  (cd "$folder" && _dbxtool dbxtool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" &&
     printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ') > "$work/got" 2>&1
  got=$(< "$work/got")
  if [[ $expected == *" ..." ]]; then
    local word
    for word in ${expected% ...}; do
      [[ " $got " == *" $word "* ]] || { echo "FAIL: '$line' in ${folder#"$work"/} gave '$got', without $word"; failed=1; }
    done
  elif [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' in ${folder#"$work"/} gave '$got', not '$expected'"; failed=1
  fi
}

PATH=$(dirname "$dbxtool"):$PATH
club=$work/club empty=$work/empty
expect "$club" "dbxtool " "check delete export find import list merge near show ..."
expect "$club" "dbxtool de" "delete"
expect "$club" "dbxtool -" "--help --version --wait -C ..."
expect "$club" "dbxtool export --f" "--fields --format ..."
expect "$club" "dbxtool import --" "--help --overwrite --replace-unmappable --truncate --update-file ..."
expect "$club" "dbxtool find --field n" "name notiz"
expect "$club" "dbxtool export --fields call,na" "call,name"
expect "$club" "dbxtool export --fields call,o" "call,oldcall call,ort"
expect "$club" "dbxtool export --format " "csv json ..."
expect "$club" "dbxtool export --fields =" "call dok e_mail geburtstag name notiz oldcall ort plz pr_adr qth_loc strasse tel"
expect "$club" "dbxtool export --fields = call,n" "call,name call,notiz"
expect "$club" "dbxtool list --h" "--help"
expect "$club" "dbxtool show DL" "DL1ABC DL2XYZ DL3 \"Q\""
expect "$club" "dbxtool show DL1ABC DL2" "DL2XYZ"
expect "$club" "dbxtool delete --yes DK" "DK5Q"
expect "$club" "dbxtool show --from m" "members.csv merge.upd"
expect "$club" "dbxtool check me" "members.csv merge.upd"
expect "$club" "dbxtool -C " "logs"
expect "$empty" "dbxtool show " ""                       # no directory: nothing, and no message
expect "$empty" "dbxtool -C ../club show DK" "DK5Q"      # the folder of -C, not the current one
expect "$empty" "dbxtool --wait 3 -C ../club delete D" "DK5Q DL1ABC DL2XYZ DL3 \"Q\""
expect "$club" "dbxtool -C ../empty show " ""
expect "$club" "dbxtool --wait = 0 show --from = x DK" "DK5Q"   # --wait=0, split by bash at =
expect "$empty" "dbxtool|-C|../my\\ club|show|DK" "DK5Q"           # the folder as typed, quoted
expect "$empty" "dbxtool|-C|'../my club'|delete|DK" "DK5Q"
expect "$empty" "dbxtool|-C|\"../my club\"|show|DK" "DK5Q"
expect "$club" "dbxtool show --from " "logs members.csv merge.upd quintara.dbx quintara.lck"
exit $failed
