#!/bin/sh
# The manual pages as installed (and dbxtool's completion beside them): man and groff render
# both pages without a warning, and dbxtool.1 names every command that `dbxtool --help` lists,
# and in each command's own subsection every option and argument that `dbxtool COMMAND --help`
# lists, so that the page cannot fall behind the tool. Whatever is missing is named.
#   manual_pages_test.sh BUILD_FOLDER DBXTOOL
set -u
export LC_ALL=C.UTF-8  # a locale that is always there, so that man has nothing to say of it
build=$1 dbxtool=$2
for tool in man groff; do
  command -v $tool > /dev/null || { echo "$tool is missing: install man-db and groff-base"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! DESTDIR=$work/stage cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: install"; exit 1
fi
mandir=$work/stage/usr/share/man/man1

for page in quintara.1 dbxtool.1; do
  [ -f "$mandir/$page" ] || { fail "$page is not installed in share/man/man1"; continue; }
  said=$(groff -ww -man -Tutf8 -z "$mandir/$page" 2>&1)
  [ -z "$said" ] || fail "groff on $page: $said"
  said=$(MANWIDTH=80 man --warnings -l "$mandir/$page" 2>&1 > "$work/$page.txt")
  [ -z "$said" ] || fail "man -l on $page: $said"
  [ -s "$work/$page.txt" ] || fail "man -l renders nothing of $page"
done
[ -f "$work/stage/usr/share/bash-completion/completions/dbxtool" ] ||
  fail "dbxtool's completion is not installed in share/bash-completion/completions"
[ -f "$mandir/dbxtool.1" ] || exit 1

# The page's source, escapes taken out: \- is -, font changes and quotes vanish. Each line is
# prefixed with the command whose subsection holds it ("-" outside the commands' subsections),
# a subsection under COMMANDS being headed by its command's name.
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/"//g' "$mandir/dbxtool.1" |
  awk '/^\.SH/ { commands = ($2 == "COMMANDS"); command = "-" }
       /^\.SS/ && commands { command = $2 }
       { print command "\t" $0 }' > "$work/page"

# mentions COMMAND WORD: the word stands in COMMAND's part of the page, whole.
mentions() {
  awk -F '\t' -v command="$1" '$1 == command { print $2 }' "$work/page" |
    grep -q -e "\(^\|[^[:alnum:]_-]\)$2\([^[:alnum:]_-]\|$\)"
}

# The option names and argument names of one --help text: the first column of its Options and
# Positionals sections; and the commands of its Subcommands section.
names_in_help() {
  awk 'tolower($0) ~ /^(options|positionals):/ { on = 1; next }
       /^[^ ]/ { on = 0 }
       on && /^  [^ ]/ { print $1 }' | tr ',' '\n' | grep -v '^-h$\|^--help$\|^$'
}
commands_in_help() {
  awk 'tolower($0) ~ /^subcommands:/ { on = 1; next }
       /^[^ ]/ { on = 0 }
       on && /^  [^ ]/ { print $1 }'
}

"$dbxtool" --help > "$work/help" 2>&1 || fail "dbxtool --help failed"
commands=$(commands_in_help < "$work/help")
[ -n "$commands" ] || fail "no commands found in dbxtool --help"
for option in $(names_in_help < "$work/help"); do
  mentions - "$option" || fail "dbxtool.1 does not describe the option $option"
done
for command in $commands; do
  grep -q "^$command	" "$work/page" || { fail "dbxtool.1 has no subsection for the command $command"; continue; }
  "$dbxtool" "$command" --help > "$work/help" 2>&1 || fail "dbxtool $command --help failed"
  for name in $(names_in_help < "$work/help"); do
    mentions "$command" "$name" || fail "dbxtool.1 does not describe $name of the command $command"
  done
done
exit $failed
