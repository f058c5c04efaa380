#!/bin/sh
# The desktop entry as installed: desktop-file-validate finds nothing to say of it, and Exec=
# names the installed start script by its whole path, quoted as desktop entries want it, so
# that a desktop without the prefix's bin folder on PATH starts the program all the same.
#   desktop_entry_test.sh BUILD_FOLDER
set -u
build=$1
command -v desktop-file-validate > /dev/null ||
  { echo "desktop-file-validate is missing: install desktop-file-utils"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check STAGE PREFIX EXEC: installs into PREFIX (under the staging folder STAGE, as DESTDIR),
# then holds the entry there against the Exec= line it must have.
check() {
  stage=$1 prefix=$2 expected=$3
  if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log"; echo "FAIL: install into $prefix"; failed=1; return
  fi
  entry=$stage$prefix/share/applications/quintara.desktop
  said=$(desktop-file-validate "$entry" 2>&1)
  [ -z "$said" ] || { echo "FAIL: desktop-file-validate on $entry: $said"; failed=1; }
  exec_line=$(grep '^Exec=' "$entry")
  [ "$exec_line" = "Exec=$expected" ] || { echo "FAIL: $exec_line, not Exec=$expected"; failed=1; }
  [ -x "$stage$prefix/bin/quintara-start" ] || { echo "FAIL: no start script in $stage$prefix/bin"; failed=1; }
}

check "" "$work/usr" "$work/usr/bin/quintara-start"
check "" "$work/my programs" "\"$work/my programs/bin/quintara-start\""
check "$work/stage" "/opt/quintara" "/opt/quintara/bin/quintara-start"   # a package's staging
exit $failed
