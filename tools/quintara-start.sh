#!/bin/sh
# quintara-start: opens Quintara in the user's own folder, ~/Quintara, made on the first start,
# with the help page copied beside the directory when it is missing there. Nothing in the folder
# is ever replaced. The program and its picture viewer sit beside this script; the help page
# lies in ../share/quintara.
set -eu

bindir=$(dirname -- "$(readlink -f -- "$0")")
helppage="$bindir/../share/quintara/quintr_e.htm"
folder="${HOME:?HOME is not set}/Quintara"

mkdir -p -- "$folder"
cd -- "$folder"
if [ ! -e quintr_e.htm ] && [ -r "$helppage" ]; then
    # The program runs without its help page too: a failed copy must not keep it from starting.
    cp -- "$helppage" quintr_e.htm || echo "quintara-start: could not copy the help page to $folder" >&2
fi
exec "$bindir/quintara" "$@"
