#!/usr/bin/env bash
# Installs a full-scale generated CD with hminstall's console host and, in the same run, copies
# the same five directories with `cp -r` and extracts the archive with `hmpack extract`; prints
# min and median of both and their ratios, warm (targets: at most 1.00 x) and with the page cache
# dropped before every run (cold, root only; at most 1.05 x; HM_BENCH_COLD=0 leaves it out), and
# hminstall's peak resident memory (target: under 8 MB). Figures only: it never fails on a timing.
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
# The warm rounds read from the page cache.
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

install() { # prints "seconds peak-kB"; the time is taken as the baseline's, to the nanosecond
    rm -rf "$work/c" && mkdir -p "$work/c" "$work/home"
    local t0 t1
    t0=$(now)
    HMINSTALL_DRIVE_C="$work/c" HOME="$work/home" HMINSTALL_PLAIN_PROGRESS=1 \
        /usr/bin/time -f '%M' -o "$work/time" \
        "$build/app/hminstall" --cd "$cd_root" --no-sound-setup --no-zcfg --no-shortcut --no-patch \
        >/dev/null 2>"$work/install.err" || { cat "$work/install.err" >&2; exit 1; }
    t1=$(now)
    echo "$(echo "$t1 - $t0" | bc -l) $(cat "$work/time")"
}

# Drops the page cache after writing back every dirty page; false where the machine forbids it.
drop_cache() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }

peak_kb=0
cold_possible=1
series() { # warm|cold: rounds in alternating order, then min, median and their ratios
    local kind=$1 base_times=() install_times=() b t kb i
    for ((i = 0; i < rounds; i++)); do
        # Alternate the order so that neither side always finds the other's pages freed.
        if ((i % 2 == 0)); then
            rm -rf "$work/c"; sync; [ "$kind" = cold ] && { drop_cache || cold_possible=0; }
            b=$(baseline)
            rm -rf "$work/base"; sync; [ "$kind" = cold ] && { drop_cache || cold_possible=0; }
            read -r t kb < <(install)
        else
            rm -rf "$work/base"; sync; [ "$kind" = cold ] && { drop_cache || cold_possible=0; }
            read -r t kb < <(install)
            rm -rf "$work/c"; sync; [ "$kind" = cold ] && { drop_cache || cold_possible=0; }
            b=$(baseline)
        fi
        base_times+=("$b")
        install_times+=("$t")
        ((kb > peak_kb)) && peak_kb=$kb
        printf '%s round %d: cp -r + hmpack extract %.3f s, hminstall %.3f s\n' "$kind" "$((i + 1))" "$b" "$t"
    done
    local bmin bmed imin imed
    bmin=$(minimum "${base_times[@]}"); bmed=$(median "${base_times[@]}")
    imin=$(minimum "${install_times[@]}"); imed=$(median "${install_times[@]}")
    printf '%s: baseline min %.3f s median %.3f s; hminstall min %.3f s median %.3f s; ratio min %.3f x, median %.3f x (target <= %s)\n' \
        "$kind" "$bmin" "$bmed" "$imin" "$imed" "$(echo "$imin / $bmin" | bc -l)" "$(echo "$imed / $bmed" | bc -l)" "$2"
}

series warm 1.00
if [ "${HM_BENCH_COLD:-1}" = 1 ]; then
    series cold 1.05
    ((cold_possible)) || echo "cold: the page cache could NOT be dropped here (needs root); those rounds were not cold"
fi
# What the program takes before it installs anything: its shared libraries (the window
# toolkit among them) count toward the resident size too.
/usr/bin/time -f '%M' -o "$work/time" "$build/app/hminstall" --version >/dev/null
start_kb=$(cat "$work/time")
printf 'hminstall peak resident memory: %.1f MB (target < 8); %.1f MB of it at start-up (--version), %.1f MB added by the installation\n' \
    "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$start_kb / 1024" | bc -l)" "$(echo "($peak_kb - $start_kb) / 1024" | bc -l)"
