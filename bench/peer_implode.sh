#!/usr/bin/env bash
# Implode speed and ratio of `hmpack implode` against a public encoder, Debian's smpq (its library
# stores a file as one unit with "PKWARE" compression, a 4096-byte window), on the same files in
# the same run, in alternating order: text (licence and copyright texts of this machine),
# binaries (programs of /usr/bin) and an 8-bit bitmap drawn by the script (a gradient, filled
# circles and scattered one-level changes). Both are timed as whole programs reading and writing
# files; prints the best of ROUNDS per class. Figures only: it never fails on a timing.
# Usage: bench/peer_implode.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds; needs
#        smpq: apt-get install smpq, and python3 for the bitmap)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
hmpack=$build/tools/hmpack
[ -x "$hmpack" ] || { echo "bench/peer_implode.sh: $hmpack is missing; build it first" >&2; exit 2; }
command -v smpq >/dev/null || { echo "bench/peer_implode.sh: smpq is needed (apt-get install smpq)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "bench/peer_implode.sh: python3 is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat /usr/share/common-licenses/* /usr/share/doc/*/copyright 2>/dev/null | head -c 8000000 >"$work/text" || true
find /usr/bin -maxdepth 1 -type f -size +200k 2>/dev/null | sort | head -40 | xargs cat 2>/dev/null |
    head -c 8000000 >"$work/binary" || true
python3 - "$work/bitmap" <<'PY'
import random, struct, sys
random.seed(7)
W = H = 1024
px = bytearray((y * 64) // H for y in range(H) for _ in range(W))
for _ in range(300):
    cx, cy, r, c = random.randrange(W), random.randrange(H), random.randrange(4, 40), random.randrange(64, 256)
    for y in range(max(0, cy - r), min(H, cy + r)):
        for x in range(max(0, cx - r), min(W, cx + r)):
            if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
                px[y * W + x] = c
for _ in range(W * H // 20):
    j = random.randrange(W * H)
    px[j] = (px[j] + random.choice([1, -1])) & 255
header = b"BM" + struct.pack("<IHHI", 54 + 1024 + W * H, 0, 0, 54 + 1024)
header += struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, W * H, 2835, 2835, 256, 0)
palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
open(sys.argv[1], "wb").write(header + palette + bytes(px))
PY

now() { date +%s.%N; }
printf '%-7s %9s | %-22s | %-22s | %s\n' class bytes "hmpack MB/s (ratio)" "smpq MB/s (ratio)" "hmpack / smpq speed"
for class in text binary bitmap; do
    file=$work/$class
    size=$(stat -c %s "$file")
    best_ours=9e9 best_peer=9e9
    for _ in $(seq "$rounds"); do
        t0=$(now); "$hmpack" implode "$file" "$work/out.dcl" >/dev/null 2>&1; t1=$(now)
        rm -f "$work/out.mpq"
        t2=$(now); smpq -q -c -U -N -A -C PKWARE "$work/out.mpq" "$file" >/dev/null 2>&1; t3=$(now)
        best_ours=$(echo "$t1 - $t0" | bc -l | awk -v b="$best_ours" '{print ($1 < b) ? $1 : b}')
        best_peer=$(echo "$t3 - $t2" | bc -l | awk -v b="$best_peer" '{print ($1 < b) ? $1 : b}')
    done
    ours=$(stat -c %s "$work/out.dcl")
    # The archive holds the stream and its tables; the stream alone is the archive less an empty one.
    rm -f "$work/empty.mpq" "$work/empty"; : >"$work/empty"
    smpq -q -c -U -N -A -C PKWARE "$work/empty.mpq" "$work/empty" >/dev/null 2>&1
    peer=$(( $(stat -c %s "$work/out.mpq") - $(stat -c %s "$work/empty.mpq") ))
    awk -v c="$class" -v s="$size" -v to="$best_ours" -v tp="$best_peer" -v o="$ours" -v p="$peer" 'BEGIN {
        printf "%-7s %9d | %8.1f (%.4f)      | %8.1f (%.4f)      | %.2f x\n", c, s, s / 1e6 / to, o / s, s / 1e6 / tp, p / s, tp / to }'
done
