#!/usr/bin/env bash
# Bootstraps, builds and runs every test. Usage: ./test.sh [preset]   (release by default; asan for the sanitizers)
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-release}

scripts/bootstrap run build test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j"$(nproc)" --timeout 300
