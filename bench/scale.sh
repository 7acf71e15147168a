#!/usr/bin/env bash
# Installs generated CDs of many small files with hminstall's console host and copies the same
# trees with `cp -a` (and extracts the archive with `hmpack extract`, as the install does), at
# 10000, 30000 and 100000 files; prints per size min and median of both, their ratio (target:
# at most 1.5 x), the time per file, which stays flat when the cost grows linearly, and
# hminstall's peak resident memory (where /usr/bin/time is installed).
#
# The trees are mkcd's: `mkcd --files N` spreads the files over the five copied directories,
# 40 % of them in halven/vault2 (40000 names in one directory at 100000 files). The installer
# copies those directories flat and a DOS path holds at most 259 characters, so the chain of
# HM_SCALE_DEPTH directories (default 200) is the host path above the tree: the CD (drive d:),
# the copy and the install (drive c:) all lie that deep below the scratch root, and every host
# path either program names walks the chain. Figures only: it never fails on a timing.
#
# Usage: bench/scale.sh [BUILD_DIR] [ROUNDS] [SIZES...]
#        (default build/release, 3 rounds, sizes 10000 30000 100000; scratch under
#        HM_BENCH_DIR, default /var/tmp, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 30000 100000)
for tool in "$build/tools/mkcd" "$build/tools/hmpack" "$build/app/hminstall"; do
    [ -x "$tool" ] || { echo "bench/scale.sh: $tool is missing; build it first" >&2; exit 2; }
done
build=$(cd "$build" && pwd)

work=$(mktemp -d "${HM_BENCH_DIR:-/var/tmp}/hmscale.XXXXXX")
trap 'rm -rf "$work"' EXIT
chain=$work
for ((i = 0; i < ${HM_SCALE_DEPTH:-200}; i++)); do chain+=/d; done
mkdir -p "$chain" "$work/home"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }

baseline() { # cd_root: prints seconds
    rm -rf "$chain/base" && mkdir "$chain/base" && sync
    local t0 t1
    t0=$(now)
    cp -a "$1/halven" "$1/data" "$chain/base/"
    HMINSTALL_DRIVE_E="$chain" "$build/tools/hmpack" extract \
        'e:\gen\cd\halven\vault2\packed.dat' 'e:\base\halven\vault2' >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

install() { # cd_root: prints "seconds peak-kB"; the peak comes from /usr/bin/time where it is
    rm -rf "$chain/c" && mkdir "$chain/c" && sync
    local t0 t1 timer=()
    [ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%M' -o "$work/time")
    echo 0 >"$work/time"
    t0=$(now)
    (cd "$work/home" && HMINSTALL_DRIVE_C="$chain/c" HMINSTALL_DRIVE_D="$1:cdrom" \
        HOME="$work/home" HMINSTALL_PLAIN_PROGRESS=1 "${timer[@]}" "$build/app/hminstall" --cd 'd:\' \
        --dest 'c:\halven\' --no-sound-setup --no-zcfg --no-shortcut --no-patch \
        >/dev/null 2>"$work/install.err") ||
        { cat "$work/install.err" >&2; exit 1; }
    t1=$(now)
    echo "$(echo "$t1 - $t0" | bc -l) $(cat "$work/time")"
}

for files in "${sizes[@]}"; do
    rm -rf "$chain/gen"
    t0=$(now)
    # About 1000 bytes a file, and the archive's two entries of 5 MB.
    HMINSTALL_DRIVE_C="$chain" "$build/tools/mkcd" 'c:\gen' --files "$files" \
        --bytes $((files * 1000 + 8000000)) >/dev/null
    t1=$(now)
    cd_root=$chain/gen/cd
    # The rounds read from the page cache.
    find "$cd_root" -type f -exec cat {} + >/dev/null
    base_times=() install_times=() peak_kb=0
    for ((i = 0; i < rounds; i++)); do
        # Alternate the order so that neither side always follows the other's writes.
        if ((i % 2 == 0)); then
            b=$(baseline "$cd_root"); rm -rf "$chain/base"; read -r t kb < <(install "$cd_root")
        else
            read -r t kb < <(install "$cd_root"); rm -rf "$chain/c"; b=$(baseline "$cd_root")
        fi
        ((kb > peak_kb)) && peak_kb=$kb
        rm -rf "$chain/base" "$chain/c"
        base_times+=("$b") install_times+=("$t")
        printf '%6d files, round %d: cp -a + hmpack extract %.3f s, hminstall %.3f s\n' "$files" "$((i + 1))" "$b" "$t"
    done
    bmin=$(minimum "${base_times[@]}"); bmed=$(median "${base_times[@]}")
    imin=$(minimum "${install_times[@]}"); imed=$(median "${install_times[@]}")
    printf '%6d files (mkcd %.1f s): cp -a min %.3f s median %.3f s; hminstall min %.3f s median %.3f s; ratio min %.2f x, median %.2f x (target <= 1.5); hminstall %.1f us a file, peak memory %.1f MB\n' \
        "$files" "$(echo "$t1 - $t0" | bc -l)" "$bmin" "$bmed" "$imin" "$imed" \
        "$(echo "$imin / $bmin" | bc -l)" "$(echo "$imed / $bmed" | bc -l)" "$(echo "$imed * 1000000 / $files" | bc -l)" \
        "$(echo "$peak_kb / 1024" | bc -l)"
    rm -rf "$chain/gen"
done
