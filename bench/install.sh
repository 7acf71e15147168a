#!/usr/bin/env bash
# Installs a full-scale generated CD with hminstall's console host and, in the same run, copies
# the same five directories with `cp -r` and extracts the archive with `hmpack extract`; prints
# the times, their ratio (target: within 1.25 x) and hminstall's peak resident memory (target:
# under 16 MB). Figures only: it never fails on a timing.
# Usage: bench/install.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
for tool in "$build/tools/mkcd" "$build/tools/hmpack" "$build/app/hminstall"; do
    [ -x "$tool" ] || { echo "bench/install.sh: $tool is missing; build it first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "bench/install.sh: /usr/bin/time is needed (package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/mkcd" "$work/gen" >/dev/null
cd_root="$work/gen/cd"
# Both contenders read from the page cache.
find "$cd_root" -type f -exec cat {} + >/dev/null

now() { date +%s.%N; }

baseline() {
    rm -rf "$work/base" && mkdir -p "$work/base"
    local t0 t1
    t0=$(now)
    cp -r "$cd_root/halven" "$cd_root/data" "$work/base/"
    "$build/tools/hmpack" extract "$cd_root/halven/vault2/packed.dat" "$work/base/halven/vault2" >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

install() {
    rm -rf "$work/c" && mkdir -p "$work/c" "$work/home"
    HMINSTALL_DRIVE_C="$work/c" HOME="$work/home" HMINSTALL_PLAIN_PROGRESS=1 \
        /usr/bin/time -f '%e %M' -o "$work/time" \
        "$build/app/hminstall" --cd "$cd_root" --no-sound-setup --no-zcfg --no-shortcut --no-patch \
        >/dev/null 2>"$work/install.err" || { cat "$work/install.err" >&2; exit 1; }
    cat "$work/time"
}

base_times=()
install_times=()
peak_kb=0
for ((i = 0; i < rounds; i++)); do
    # Alternate the order so that neither side always finds the other's pages freed.
    if ((i % 2 == 0)); then
        b=$(baseline); read -r t kb < <(install)
    else
        read -r t kb < <(install); b=$(baseline)
    fi
    base_times+=("$b")
    install_times+=("$t")
    ((kb > peak_kb)) && peak_kb=$kb
    printf 'round %d: cp -r + hmpack extract %.3f s, hminstall %.3f s\n' "$((i + 1))" "$b" "$t"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mb=$(median "${base_times[@]}")
mi=$(median "${install_times[@]}")
printf 'median: baseline %.3f s, hminstall %.3f s, ratio %.2f x (target <= 1.25)\n' "$mb" "$mi" "$(echo "$mi / $mb" | bc -l)"
# What the program takes before it installs anything: its shared libraries (the window
# toolkit among them) count toward the resident size too.
/usr/bin/time -f '%M' -o "$work/time" "$build/app/hminstall" --version >/dev/null
start_kb=$(cat "$work/time")
printf 'hminstall peak resident memory: %.1f MB (target < 16); %.1f MB of it at start-up (--version), %.1f MB added by the installation\n' \
    "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$start_kb / 1024" | bc -l)" "$(echo "($peak_kb - $start_kb) / 1024" | bc -l)"
