#!/bin/sh
# Runs a Win32 GUI test program under Wine on a virtual X server, with the screenshots in a folder
# of the build tree. Wine draws the window frames itself (no window manager runs on Xvfb), so the
# captions and system menus in the screenshots are the Win32 ones.
# Usage: run_under_xvfb.sh TEST_PROGRAM SCREENSHOT_DIR [ARGUMENTS...]
# Exit 77 (skipped) without xvfb-run or wine. WINEPREFIX defaults to a prefix beside the program;
# HOME is a folder beside it too, since Wine links the prefix's Desktop to the home folder's and
# the wizard's desktop link must not land on the user's own desktop.
program=$1
screenshots=$2
shift 2
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run is missing (Debian package xvfb)" >&2
    exit 77
fi
wine=$(command -v wine64 || command -v wine)
if [ -z "$wine" ]; then
    echo "SKIPPED: wine is missing (Debian package wine64)" >&2
    exit 77
fi
WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wineprefix-gui}
HOME=$(dirname "$program")/winehome-gui
mkdir -p "$HOME/Desktop"
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs while the prefix is made.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX HOME WINEDEBUG WINEDLLOVERRIDES
# The folder holds this run's pictures only.
mkdir -p "$screenshots"
rm -f "$screenshots"/*.png
# -a looks for a free display from -n on; a start of our own keeps parallel runs apart.
exec xvfb-run -a -n $((99 + $$ % 400)) -s '-screen 0 1024x768x24' sh -c '
    wine=$1 program=$2 screenshots=$3
    shift 3
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
    "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Decorated /d N /f >/dev/null 2>&1
    HM_SCREENSHOT_DIR=$(winepath -w "$screenshots" 2>/dev/null) "$wine" "$program" "$@"
    status=$?
    wineserver -w
    exit $status
' run_under_xvfb "$wine" "$program" "$screenshots" "$@"
