#!/usr/bin/env bash
# Installs a full-scale generated CD with hminstall's console host from the CD as a directory and,
# in the same run, from an ISO image of the same tree (xorriso); prints min and median of the
# times and their ratios (target: within 1.10 x) and the image install's peak resident memory
# (target: under 16 MB).
# Figures only: it never fails on a timing.
# Usage: bench/image_install.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
for tool in "$build/tools/mkcd" "$build/app/hminstall"; do
    [ -x "$tool" ] || { echo "bench/image_install.sh: $tool is missing; build it first" >&2; exit 2; }
done
for tool in /usr/bin/time xorriso bc; do
    command -v "$tool" >/dev/null || { echo "bench/image_install.sh: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/mkcd" "$work/gen" >/dev/null
cd_root="$work/gen/cd"
xorriso -as mkisofs -V HALVENMOOR -o "$work/game.iso" "$cd_root" >/dev/null 2>&1
# Both contenders read from the page cache.
find "$cd_root" -type f -exec cat {} + >/dev/null
cat "$work/game.iso" >/dev/null

now() { date +%s.%N; }

install() { # source; prints "seconds peak-kB"
    rm -rf "$work/c" && mkdir -p "$work/c" "$work/home"
    # The last run's written pages go to disk first, so that no run pays for another's.
    sync -f "$work"
    local t0 t1
    t0=$(now)
    HMINSTALL_DRIVE_C="$work/c" HOME="$work/home" HMINSTALL_PLAIN_PROGRESS=1 \
        /usr/bin/time -f '%M' -o "$work/time" \
        "$build/app/hminstall" --cd "$1" --no-sound-setup --no-zcfg --no-shortcut --no-patch \
        >/dev/null 2>"$work/install.err" || { cat "$work/install.err" >&2; exit 1; }
    t1=$(now)
    echo "$(echo "$t1 - $t0" | bc -l) $(cat "$work/time")"
}

dir_times=()
image_times=()
dir_peak=0
image_peak=0
for ((i = 0; i < rounds; i++)); do
    # Alternate the order so that neither side always finds the other's pages freed.
    if ((i % 2 == 0)); then
        read -r d dkb < <(install "$cd_root"); read -r m mkb < <(install "$work/game.iso")
    else
        read -r m mkb < <(install "$work/game.iso"); read -r d dkb < <(install "$cd_root")
    fi
    dir_times+=("$d")
    image_times+=("$m")
    ((dkb > dir_peak)) && dir_peak=$dkb
    ((mkb > image_peak)) && image_peak=$mkb
    printf 'round %d: from the directory %.3f s, from the ISO %.3f s\n' "$((i + 1))" "$d" "$m"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }
dmin=$(least "${dir_times[@]}")
mmin=$(least "${image_times[@]}")
md=$(median "${dir_times[@]}")
mm=$(median "${image_times[@]}")
printf 'min:    directory %.3f s, ISO %.3f s, ratio %.2f x\n' "$dmin" "$mmin" "$(echo "$mmin / $dmin" | bc -l)"
printf 'median: directory %.3f s, ISO %.3f s, ratio %.2f x (target <= 1.10)\n' "$md" "$mm" "$(echo "$mm / $md" | bc -l)"
printf 'peak resident memory: directory %.1f MB, ISO %.1f MB (target < 16)\n' \
    "$(echo "$dir_peak / 1024" | bc -l)" "$(echo "$image_peak / 1024" | bc -l)"
