#!/usr/bin/env bash
# Runs the Windows build's tests (CTest in the current folder, with the given number of jobs)
# under Wine, on the display the caller gives, in the Wine prefix WINEPREFIX names. One Wine
# server and its background services serve the whole run: started here first, with nothing of
# a test's output to hold open, so CTest never waits for them; ended after the last test.
# Windows are left unmanaged: with no window manager to answer, Wine would wait two seconds
# each time a window is hidden.
set -u
export WINEDEBUG=-all
wineserver -p
wineboot --init > /dev/null 2>&1 < /dev/null
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1 < /dev/null
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f > /dev/null 2>&1 < /dev/null
# Wine's display driver tells of activation when the X server does, a moment late: on a busy
# machine such a late activation can take the focus from a form a test has just made. A test
# that fails is run once more; a fault of the program fails both times.
ctest --output-on-failure --repeat until-pass:2 -j "${1:-2}"
status=$?
wineserver -k
exit $status
