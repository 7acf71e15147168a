#!/bin/sh
# Runs a GUI test binary on a virtual X server, where windows are activated and the pages really
# have the keyboard focus (the offscreen platform never hands it to them).
# Usage: run_under_xvfb.sh TEST_BINARY [ARGUMENTS...]. Exit 77 (skipped) without xvfb-run.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run is missing (Debian package xvfb), so the focus tests ran nowhere" >&2
    exit 77
fi
# Under the sanitizers, leaks of the X11 platform's system libraries are not ours.
LSAN_OPTIONS="suppressions=$(dirname "$0")/xvfb_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
# -a looks for a free display from -n on; starting from one of our own keeps runs of other
# build trees on the same machine from racing for the same number.
exec xvfb-run -a -n $((99 + $$ % 400)) -s '-screen 0 1024x768x24' \
    env QT_QPA_PLATFORM=xcb "$@"
