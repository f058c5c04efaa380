#!/bin/bash
# dbxtool's bash completion, sourced into a bash of its own and asked as bash asks it (COMP_WORDS,
# COMP_CWORD, the function, then COMPREPLY), in a folder with a small directory and in a folder
# with none.
#   bash_completion_test.sh COMPLETION_FILE DBXTOOL
set -u
export LC_ALL=C
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") dbxtool=$2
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
expect "$club" "dbxtool show DL" 'DL1ABC DL2XYZ DL3\ \"Q\"'
expect "$club" "dbxtool show DL1ABC DL2" "DL2XYZ"
expect "$club" "dbxtool delete --yes DK" "DK5Q"
expect "$club" "dbxtool show --from m" "members.csv merge.upd"
expect "$club" "dbxtool check me" "members.csv merge.upd"
expect "$club" "dbxtool -C " "logs"
expect "$empty" "dbxtool show " ""                       # no directory: nothing, and no message
expect "$empty" "dbxtool -C ../club show DK" "DK5Q"      # the folder of -C, not the current one
expect "$empty" "dbxtool --wait 3 -C ../club delete D" 'DK5Q DL1ABC DL2XYZ DL3\ \"Q\"'
expect "$club" "dbxtool -C ../empty show " ""
expect "$club" "dbxtool --wait = 0 show --from = x DK" "DK5Q"   # --wait=0, split by bash at =
expect "$empty" "dbxtool|-C|../my\\ club|show|DK" "DK5Q"           # the folder as typed, quoted
expect "$empty" "dbxtool|-C|'../my club'|delete|DK" "DK5Q"
expect "$empty" "dbxtool|-C|\"../my club\"|show|DK" "DK5Q"
expect "$club" "dbxtool show --from " "logs members.csv merge.upd quintara.dbx quintara.lck"

# The replies to completing the last of the words $3... in folder $1, as they are, into the
# array named $2.
replies() {
  local folder=$1 into=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  (cd "$folder" && _dbxtool dbxtool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" &&
     for reply in "${COMPREPLY[@]}"; do printf '%s\0' "$reply"; done) > "$work/got"
  mapfile -d '' -t "$into" < "$work/got"
}

# Callsigns that came in through a CSV from elsewhere: each offered as one word that the shell
# reads back as the callsign, in no quotes and in the quote the user opened, and runs nothing.
hostile=$work/hostile run=$work/run
mkdir "$hostile" "$run"
callsigns=('DL1AB;id>PW' 'K1`id>PY`' 'DL2$(id>PX)' $'DL3\nNL' "DL4 \"Q\" 'x'" $'DL5\rCR' 'DL6!x&\y' '~DL7')
{
  echo call,name
  for call in "${callsigns[@]}"; do printf '"%s",x\n' "${call//\"/\"\"}"; done
} > "$work/hostile.csv"
(cd "$hostile" && "$dbxtool" import ../hostile.csv > /dev/null) || { echo "FAIL: no hostile directory"; exit 1; }
for call in "${callsigns[@]}"; do
  for quote in "" "'" '"'; do
    typed=$quote${call:0:3}
    replies "$hostile" got dbxtool show "$typed"
    if [[ ${#got[@]} != 1 ]]; then
      echo "FAIL: show $typed gave ${#got[@]} replies: ${got[*]}"; failed=1; continue
    fi
    (cd "$run" && eval "set -- $quote${got[0]}$quote" && printf '%s\0' "$@") > "$work/words" 2> /dev/null
    mapfile -d '' -t words < "$work/words"
    [[ ${#words[@]} == 1 && ${words[0]} == "$call" ]] ||
      { echo "FAIL: show $typed offered ${got[0]}, read back as ${#words[@]} words: ${words[*]}"; failed=1; }
  done
done
replies "$hostile" got dbxtool delete 'DL1AB\;i'  # typed with its backslash
[[ ${got[*]} == 'DL1AB\;id\>PW' ]] || { echo "FAIL: 'DL1AB\\;i' gave ${got[*]}"; failed=1; }
# Whether a file that a callsign or a name would make when run is there.
ran() { local file; for file in "$@"; do [[ -e $file ]] && return 0; done; return 1; }
ran "$run"/P[WXY] "$hostile"/P[WXY] && { echo "FAIL: a callsign was run"; failed=1; }

# Field names, commands, options and choices need no quotes: each is read back as itself.
for line in "export --fields call,n" "find --field " "export --format " "" "export --"; do
  read -r -a words <<< "dbxtool $line"
  [[ $line == *" " || -z $line ]] && words+=("")
  replies "$club" got "${words[@]}"
  for reply in "${got[@]}"; do
    (cd "$run" && eval "set -- $reply" && [[ $# == 1 && $1 == "$reply" ]]) 2> /dev/null ||
      { echo "FAIL: '$line' offered $reply, not one word of its own"; failed=1; }
  done
done

# File and folder names of every kind, each one reply, as it is, for readline to quote: also a
# name holding a line end, and with the shell's failglob on.
touch "$hostile/a \$x.csv" "$hostile/b'q \"r\".csv" "$hostile/"$'c\nnl.csv' "$hostile/d;id>PZ.csv" "$hostile/.e"
mkdir "$hostile/my \$dir" "$hostile/my \$dir/x y"
while IFS='|' read -r typed name; do
  replies "$hostile" got dbxtool import "$typed"
  [[ ${#got[@]} == 1 && ${got[0]} == "$name" ]] || { echo "FAIL: import $typed gave ${got[*]}"; failed=1; }
done <<'EOF'
a|a $x.csv
'a $|a $x.csv
"b'q|b'q "r".csv
b\'q\ \"|b'q "r".csv
d\;|d;id>PZ.csv
.|.e
my\ \$dir/|my $dir/x y
EOF
replies "$hostile" got dbxtool import c
[[ ${#got[@]} == 1 && ${got[0]} == $'c\nnl.csv' ]] || { echo "FAIL: a name with a line end gave ${got[*]}"; failed=1; }
replies "$hostile" got dbxtool -C my
[[ ${got[*]} == 'my $dir' ]] || { echo "FAIL: -C my gave ${got[*]}"; failed=1; }
shopt -s failglob
replies "$hostile" got dbxtool import zz
[[ ${#got[@]} == 0 ]] || { echo "FAIL: with failglob: ${got[*]}"; failed=1; }
shopt -q failglob || { echo "FAIL: failglob not given back"; failed=1; }
shopt -u failglob

# Through readline itself, where a terminal can be had: each line typed, Tab pressed, and the
# line run as the arguments of a function that keeps their number and the last of them.
if command -v script > /dev/null; then
  typed() {
    local line=$1 count=$2 last=$3
    rm -f "$work/said"
    {
      echo "source '$completion'"
      echo "said() { printf '%s\\n%s' \"\$#\" \"\${@: -1}\" > '$work/said'; }"
      printf '%s\t\001said \n' "$line"
      echo exit
    } | (cd "$hostile" && INPUTRC=/dev/null TERM=dumb timeout 60 script -qec "bash --norc --noprofile -i" /dev/null) \
      > /dev/null 2>&1  # a line left open waits for more: the timeout ends it
    [[ -f $work/said && $(< "$work/said") == "$count"$'\n'"$last" ]] ||
      { echo "FAIL: '$line' and Tab ran: $(cat "$work/said" 2> /dev/null)"; failed=1; }
  }
  typed "dbxtool show DL1" 3 'DL1AB;id>PW'
  typed "dbxtool show 'K1" 3 'K1`id>PY`'
  typed 'dbxtool show "DL2' 3 'DL2$(id>PX)'
  typed "dbxtool delete DL3" 3 $'DL3\nNL'
  typed "dbxtool show DL4" 3 "DL4 \"Q\" 'x'"
  typed "dbxtool show DL6" 3 'DL6!x&\y'
  typed "dbxtool import d" 3 'd;id>PZ.csv'
  typed "dbxtool import 'b" 3 "b'q \"r\".csv"
  typed "dbxtool import c" 3 $'c\nnl.csv'
  typed "dbxtool -C ../my\\ club show DL2" 5 DL2XYZ  # the folder as typed
  ran "$hostile"/P[WXYZ] && { echo "FAIL: a name was run"; failed=1; }
else
  echo "no script(1): completion through readline not tried"
fi
exit $failed
