#!/bin/sh
# Runs a GUI test binary on Qt's Wayland platform under a headless weston, without X11 (no
# DISPLAY, no XWayland): Qt's own title bars, a compositor that places the windows itself.
# Usage: run_under_weston.sh TEST_BINARY [ARGUMENTS...]. Exit 77 (skipped) without weston or
# Qt's Wayland plugin.
if ! command -v weston >/dev/null 2>&1; then
    echo "SKIPPED: weston is missing (Debian package weston), so the Wayland run ran nowhere" >&2
    exit 77
fi
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-*.so >/dev/null 2>&1; then
    echo "SKIPPED: Qt's Wayland platform plugin is missing (Debian package qt6-wayland)" >&2
    exit 77
fi
runtime=$(mktemp -d "${TMPDIR:-/tmp}/hm-weston.XXXXXX") || exit 1
chmod 700 "$runtime"
socket=hm-wayland-$$
# Weston runs as root only with --use-pixman on the headless backend; an ordinary user too.
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket="$socket" \
    --width=1024 --height=768 --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$runtime"' EXIT
# The compositor is ready when its socket exists; waiting for a file is no timing assumption,
# and a weston that exits ends the wait.
while [ ! -S "$runtime/$socket" ]; do
    if ! kill -0 "$weston" 2>/dev/null; then
        echo "weston did not start:" >&2
        cat "$runtime/weston.log" >&2
        exit 1
    fi
    sleep 0.1
done
# Under the sanitizers, leaks of the Wayland platform's system libraries are not ours.
LSAN_OPTIONS="suppressions=$(dirname "$0")/wayland_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# A leak made in a driver unloaded at exit is only named through the libraries that called it,
# which the quick unwinding of allocations does not reach.
ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS ASAN_OPTIONS
# The headless backend offers no seat, yet it offers text input; Qt's Wayland input context then
# reads the seat it does not have (a null pointer) whenever a focused edit box paints its caret,
# which kills the run now and then. A desktop always has a seat, so the tests take the compose
# input context, Qt's own on X11, in place of the compositor's text input.
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
    QT_IM_MODULE=compose "$@"
