#!/usr/bin/env bash
# Bootstraps, builds and runs every test. Usage: ./test.sh [preset]   (release by default; asan for
# the sanitizers; windows for the 64-bit Windows programs, built with MinGW-w64 and tested under Wine)
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-release}

if [[ "$preset" == windows ]]; then
  scripts/bootstrap windows
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$(nproc)"
  # The build's own Wine prefix, made before the tests (once; it takes a few seconds), and its
  # server ended afterwards. The server is not kept up between the suites: the helper programs a
  # suite makes Wine start would then outlive it, holding ctest's output open.
  wine=build/windows/wine-run.sh
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wine" wineserver -w || true
  trap '"$wine" wineserver -k >/dev/null 2>&1 || true' EXIT
  # Under an X server of its own, for the tests that open windows.
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows -j"$(nproc)" --timeout 600
  exit
fi

scripts/bootstrap run build test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j"$(nproc)" --timeout 300
