# wine.sh, sourced by the agreement scripts: their four arguments (the Linux program, the Windows
# program, make_sample and the help page) as whole paths, a work folder removed at the end, and
# Wine set up without a display, in the Wine prefix the caller names (else one in the work
# folder), made before anything is compared.
set -u
linux=$(realpath "$1") windows=$(realpath "$2") make_sample=$(realpath "$3") help=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot --init > /dev/null 2>&1
