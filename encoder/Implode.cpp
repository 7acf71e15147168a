// DCL implode: optimal-parse encoder over prefix lookups and binary-tree match finding, for
// fixed-literal streams.
#include "encoder/Implode.h"

#include "engine/Explode.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

/// Header byte 1 for fixed 8-bit literals; header byte 2 is log2(window) - 6.
constexpr std::uint8_t LITERALS_FIXED = 0;
constexpr int WINDOW_SHIFT = 6;

constexpr int LITERAL_COST = 9; ///< flag bit and eight literal bits
/// A match of length 2 carries only two low distance bits, so it reaches 256 bytes back.
constexpr int SHORT_MATCH_REACH = 1 << (6 + dcl::SHORT_MATCH_DISTANCE_BITS);

/// Match finder. Length two comes from the newest position of each two-byte value, lengths three
/// to seven from the nearest position that begins with the same three to seven bytes, and every
/// longer length from a binary tree per eight-byte hash of the window's positions, ordered by the
/// bytes that follow them, every node newer than the nodes below it. The path that inserts a
/// position passes, for every length, the nearest earlier position matching at least that long,
/// so a walk down one path finds what a walk through every position of a hash chain would.
/// Keying the tree by eight bytes keeps its paths short (images share short prefixes at many
/// positions); the shorter lengths cost a lookup each, and only the lengths a match leaves open.
constexpr int TREE_KEY = 8;
constexpr int HASH_BITS = 15;
constexpr int HASH_SIZE = 1 << HASH_BITS;
/// The trees' roots: eight-byte keys are many more than the chains' shorter prefixes.
constexpr int TREE_HASH_BITS = 16;
constexpr int PAIR_TABLE_SIZE = 1 << 16;
/// Positions that only share a prefix's hash passed at most on the way to the nearest one.
constexpr int MAX_CHAIN_STEPS = 16;
/// Nodes visited at most per position: a bound for data whose paths grow long.
constexpr int MAX_TREE_DEPTH = 128;
/// The tree orders positions by this many bytes at most; a match reaching that far is measured
/// to its end with the one node, not against the nodes below it.
constexpr int TREE_LIMIT = 64;
/// A match at least this long is taken as it stands, without weighing the positions inside it.
constexpr int NICE_LENGTH = 40;
/// The parse is optimal within segments of this many bytes.
constexpr std::size_t SEGMENT_SIZE = 1 << 16;
/// Input is encoded in pieces of this many bytes, counted from its start, each by a finder that
/// starts anew with the window before the piece: so pieces can be encoded side by side, and the
/// stream is the same whatever the number of threads. A whole number of segments.
constexpr std::size_t PIECE_SIZE = std::size_t{4} * SEGMENT_SIZE;
/// Pieces encoded before their bits are put together: what ImplodeStream reads at a time.
constexpr std::size_t BATCH_PIECES = 16;
constexpr std::size_t STREAM_CHUNK = BATCH_PIECES * PIECE_SIZE;
/// Lies below every position less the window, so one comparison rules it out with the old ones.
constexpr int NO_POSITION = -(1 << 30);

struct LengthCode {
    std::uint8_t symbol;
    int bits; ///< flag, code and extra bits
};

constexpr std::array<LengthCode, EXPLODE_END_OF_STREAM + 1> BuildLengthCodes() {
    std::array<LengthCode, EXPLODE_END_OF_STREAM + 1> codes{};
    for (int s = 0; s < dcl::LENGTH_SYMBOLS; ++s) {
        const auto i = static_cast<std::size_t>(s);
        for (int extra = 0; extra < (1 << dcl::LENGTH_EXTRA_BITS[i]); ++extra) {
            codes[static_cast<std::size_t>(dcl::LENGTH_BASE[i] + extra)] = {
                static_cast<std::uint8_t>(s),
                1 + dcl::LENGTH_CODE_BITS[i] + dcl::LENGTH_EXTRA_BITS[i]};
        }
    }
    return codes;
}

constexpr auto LENGTH_CODES = BuildLengthCodes();

/// The parse weighs four lengths at a time, in signed lanes (costs stay far below 2^31), which
/// every x86-64 compares in one instruction.
constexpr int LANES = 4;
using Lanes = std::int32_t __attribute__((vector_size(LANES * sizeof(std::int32_t))));

/// Bits of each length's code, and past the longest match as many entries as a vector of lengths
/// may read.
constexpr std::array<std::int32_t, EXPLODE_MAX_MATCH + LANES> BuildLengthBits() {
    std::array<std::int32_t, EXPLODE_MAX_MATCH + LANES> bits{};
    for (int length = EXPLODE_MIN_MATCH; length <= EXPLODE_MAX_MATCH; ++length) {
        bits[static_cast<std::size_t>(length)] =
            LENGTH_CODES[static_cast<std::size_t>(length)].bits;
    }
    return bits;
}

constexpr auto LENGTH_BITS = BuildLengthBits();

/// Writes bits least significant first into a growing byte vector.
class tcBitWriter {
public:
    explicit tcBitWriter(std::vector<std::uint8_t>& out) : bytes(out) {}

    /// Appends the low n bits of value, n at most 32.
    void Put(std::uint32_t value, int n) {
        pending |= std::uint64_t{value} << pendingBits;
        pendingBits += n;
        if (pendingBits >= 32) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<std::uint8_t>(pending >> shift));
            }
            pending >>= 32;
            pendingBits -= 32;
        }
    }
    /// Appends what another writer wrote: its bytes, then its pending bits.
    void Append(const std::vector<std::uint8_t>& more, std::uint64_t morePending,
                int morePendingBits) {
        std::size_t k = 0;
        if (pendingBits == 0) {
            bytes.insert(bytes.end(), more.begin(), more.end());
            k = more.size();
        }
        for (; k + 4 <= more.size(); k += 4) {
            const std::uint32_t word = std::uint32_t{more[k]} | std::uint32_t{more[k + 1]} << 8 |
                                       std::uint32_t{more[k + 2]} << 16 |
                                       std::uint32_t{more[k + 3]} << 24;
            Put(word, 32);
        }
        for (; k < more.size(); ++k) {
            Put(more[k], 8);
        }
        Put(static_cast<std::uint32_t>(morePending), morePendingBits);
    }
    std::uint64_t Pending() const { return pending; }
    int PendingBits() const { return pendingBits; }
    /// Forgets the pending bits (the bytes stay).
    void Clear() {
        pending = 0;
        pendingBits = 0;
    }
    /// Writes what is pending, the last byte padded with zero bits.
    void Flush() {
        for (; pendingBits > 0; pendingBits -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(pending));
            pending >>= 8;
        }
        pending = 0;
        pendingBits = 0;
    }

private:
    std::vector<std::uint8_t>& bytes;
    std::uint64_t pending = 0;
    int pendingBits = 0;
};

/// One step of the parse: a literal (length 0 or 1) or a match of length with offset.
struct Step {
    std::uint16_t length;
    std::uint16_t offset;
};

template <int bits = HASH_BITS> std::size_t KeyHash(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

/// The first min(8, available) bytes at p, the rest zero.
std::uint64_t Head(const std::uint8_t* p, std::size_t available) {
    std::uint64_t bytes = 0;
    if (available >= 8) {
        std::memcpy(&bytes, p, 8);
        return bytes;
    }
    for (std::size_t k = 0; k < available; ++k) {
        bytes |= std::uint64_t{p[k]} << (8 * k);
    }
    return bytes;
}

/// For each prefix width from three to seven bytes, the newest position of each hash of that
/// prefix, and for each position the one that had its hash before it: the nearest position with
/// the same prefix is a step or two away.
class tcPrefixChains {
public:
    static constexpr int FIRST = 3;
    static constexpr int LAST = TREE_KEY - 1;
    static_assert(TREE_KEY == 8, "the tree's key and the chains' prefixes are one eight-byte load");

    tcPrefixChains()
        : head(static_cast<std::size_t>(WIDTHS) * HASH_SIZE), previous(WIDTHS * RING) {}

    void Reset() { std::fill(head.begin(), head.end(), NO_POSITION); }

    /// Puts position here, whose first bytes are `bytes` (at least FIRST, at most `widths` of
    /// them counted), into the chain of every width up to `widths`.
    void Insert(std::uint64_t bytes, int here, int widths) {
        const std::size_t slot = static_cast<std::size_t>(here) & (RING - 1);
        if (widths > LAST) {
            // The usual case, unrolled: every mask and table a constant.
            InsertOne<3>(bytes, here, slot);
            InsertOne<4>(bytes, here, slot);
            InsertOne<5>(bytes, here, slot);
            InsertOne<6>(bytes, here, slot);
            InsertOne<7>(bytes, here, slot);
            return;
        }
        for (int w = FIRST; w <= widths; ++w) {
            const auto chain = static_cast<std::size_t>(w - FIRST);
            int& newest = head[chain * HASH_SIZE + KeyHash(bytes & Mask(w))];
            previous[chain * RING + slot] = newest;
            newest = here;
        }
    }

    /// After Insert: the nearest earlier position from oldest whose first `width` bytes equal
    /// here's (NO_POSITION when there is none, or it lies beyond a few positions that only share
    /// the hash), with in `differ` its first min(8, available) bytes xor here's.
    int Find(const std::uint8_t* data, std::uint64_t bytes, int here, int oldest, int width,
             std::size_t available, std::uint64_t& differ) const {
        const auto chain = static_cast<std::size_t>(width - FIRST);
        const int* const links = &previous[chain * RING];
        const std::uint64_t mask = Mask(width);
        int q = links[static_cast<std::size_t>(here) & (RING - 1)];
        for (int step = 0; step < MAX_CHAIN_STEPS && q >= oldest; ++step) {
            const std::uint64_t x = bytes ^ Head(data + q, available);
            if ((x & mask) == 0) {
                differ = x;
                return q;
            }
            q = links[static_cast<std::size_t>(q) & (RING - 1)];
        }
        return NO_POSITION;
    }

private:
    static constexpr int WIDTHS = LAST - FIRST + 1;
    /// Twice the largest window, so that a link from a position within reach is never one
    /// rewritten since.
    static constexpr std::size_t RING = std::size_t{2} * EXPLODE_MAX_WINDOW;

    template <int width> void InsertOne(std::uint64_t bytes, int here, std::size_t slot) {
        static_assert(width >= FIRST && width <= LAST);
        constexpr auto chain = static_cast<std::size_t>(width - FIRST);
        constexpr std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * width);
        int& newest = head[chain * HASH_SIZE + KeyHash(bytes & mask)];
        previous[chain * RING + slot] = newest;
        newest = here;
    }
    static std::uint64_t Mask(int width) { return ~std::uint64_t{0} >> (64 - 8 * width); }

    std::vector<int> head;
    std::vector<int> previous;
};

/// The dictionary code of the header for a window of dictionarySize bytes: log2(size) - 6.
int DictionaryCode(int dictionarySize) {
    int code = 0;
    while ((1 << (WINDOW_SHIFT + code)) < dictionarySize) {
        ++code;
    }
    return code;
}

/// The bits of a piece of the stream: whole bytes, then fewer than 32 bits.
struct tcPieceBits {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pending = 0;
    int pendingBits = 0;
};

/// The symbols of the pieces given to it, without the stream's header and end code.
class tcImplodeEncoder {
public:
    explicit tcImplodeEncoder(int dictionarySize)
        : windowSize(dictionarySize), dictionaryCode(DictionaryCode(dictionarySize)),
          writer(written), head(std::size_t{1} << TREE_HASH_BITS),
          tree(4 * static_cast<std::size_t>(dictionarySize)), lastPair(PAIR_TABLE_SIZE) {
        for (int d = 0; d < dictionarySize; ++d) {
            const int k = dictionaryCode;
            distanceCost[static_cast<std::size_t>(d)] =
                dcl::DISTANCE_CODE_BITS[static_cast<std::size_t>(d >> k)] + k;
        }
        for (int d = 0; d < SHORT_MATCH_REACH; ++d) {
            shortDistanceCost[static_cast<std::size_t>(d)] =
                dcl::DISTANCE_CODE_BITS[static_cast<std::size_t>(d >>
                                                                 dcl::SHORT_MATCH_DISTANCE_BITS)] +
                dcl::SHORT_MATCH_DISTANCE_BITS;
        }
    }

    /// Encodes data[begin, end); data[begin - windowSize, begin) may be matched against.
    void Encode(const std::uint8_t* data, std::size_t begin, std::size_t end) {
        Reset(data, begin >= static_cast<std::size_t>(windowSize) ? begin - windowSize : 0, begin,
              end);
        for (std::size_t seg = begin; seg < end; seg += SEGMENT_SIZE) {
            EncodeSegment(seg, std::min(end, seg + SEGMENT_SIZE));
        }
    }

    /// Hands over the bits encoded since the last call.
    tcPieceBits Take() {
        tcPieceBits taken{std::move(written), writer.Pending(), writer.PendingBits()};
        written.clear();
        writer.Clear();
        return taken;
    }

private:
    void Reset(const std::uint8_t* data, std::size_t historyBegin, std::size_t begin,
               std::size_t end) {
        base = data;
        size = end;
        std::fill(head.begin(), head.end(), NO_POSITION);
        std::fill(lastPair.begin(), lastPair.end(), NO_POSITION);
        prefixes.Reset();
        for (std::size_t p = historyBegin; p < begin; ++p) {
            Insert(p, 0, false);
        }
    }

    /// How many of the bytes a[from, limit) equal b's, plus from.
    static int MatchLength(const std::uint8_t* a, const std::uint8_t* b, int from, int limit) {
        int n = from;
        while (n + 8 <= limit) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) {
                return n + (std::countr_zero(x ^ y) >> 3);
            }
            n += 8;
        }
        while (n < limit && a[n] == b[n]) {
            ++n;
        }
        return n;
    }

    /// Puts p into the finder. With `collect`, gathers in found, lengths rising, the nearest
    /// offset of each length p's matches reach, up to maxLength (the first length two from the
    /// pair table, the rest from the tree); answers the number of pairs.
    int Insert(std::size_t p, std::size_t maxLength, bool collect) {
        // Everything the walk reads lives in locals: its stores go through int pointers, which
        // might otherwise alias the members and have them read again at every node.
        const std::uint8_t* const data = base;
        const std::uint8_t* const own = data + p;
        const int here = static_cast<int>(p);
        const int reach = collect ? static_cast<int>(maxLength) : 0;
        int pairs = 0;
        if (p + 1 < size) {
            int& last = lastPair[static_cast<std::size_t>(own[0] | (own[1] << 8))];
            found[pairs] = {2, static_cast<std::uint16_t>(here - last)};
            pairs +=
                static_cast<int>(reach >= 2) & static_cast<int>(here - last <= SHORT_MATCH_REACH);
            last = here;
        }
        if (p + 2 >= size) {
            return pairs;
        }
        const int limit = static_cast<int>(std::min<std::size_t>(EXPLODE_MAX_MATCH, size - p));
        const int oldest = here - windowSize; // NO_POSITION lies below every oldest
        // Lengths three to seven: the nearest position that begins with the same bytes, then
        // for the first length beyond its match the nearest that begins with that many.
        const std::size_t available = size - p;
        const std::uint64_t bytes = Head(own, available);
        prefixes.Insert(bytes, here, static_cast<int>(std::min<std::size_t>(available, 8)));
        int best = 2;
        const int widest = std::min({reach, tcPrefixChains::LAST, limit});
        for (int width = tcPrefixChains::FIRST; width <= widest;) {
            std::uint64_t differ = 0;
            const int q = prefixes.Find(data, bytes, here, oldest, width, available, differ);
            if (q == NO_POSITION) {
                break;
            }
            if (differ == 0 && reach > tcPrefixChains::LAST && available >= TREE_KEY) {
                // q is also the nearest position sharing eight bytes, the first match the tree
                // walk records: that one covers these lengths too.
                best = tcPrefixChains::LAST;
                break;
            }
            // Bytes past the available ones read as equal: the limit cuts them off.
            best = differ != 0 ? std::min(std::countr_zero(differ) >> 3, limit)
                               : MatchLength(own, data + q, std::min(8, limit), limit);
            found[pairs++] = {static_cast<std::uint16_t>(std::min(best, reach)),
                              static_cast<std::uint16_t>(here - q)};
            width = best + 1;
        }
        if (available < TREE_KEY) {
            return pairs;
        }
        // A segment that takes no more than the chains' lengths only needs p in the tree: the
        // chains already hold the nearest position of every length it may take.
        return reach > tcPrefixChains::LAST
                   ? Descend<true>(data, here, oldest, limit, reach, best, pairs, bytes)
                   : Descend<false>(data, here, oldest, limit, reach, best, pairs, bytes);
    }

    /// Inserts here into its tree; with collect, adds to found the matches the walk passes that
    /// are longer than best, and answers the number of pairs.
    template <bool collect>
    int Descend(const std::uint8_t* const data, const int here, const int oldest, const int limit,
                const int reach, int best, int pairs, const std::uint64_t bytes) {
        const std::uint8_t* const own = data + here;
        // The tree is ordered by the bytes up to a common limit (order); matches beyond maxLength
        // (the end of the segment) are cut to it.
        const int slots = 2 * windowSize - 1;
        int* const nodes = tree.data();
        int& root = head[KeyHash<TREE_HASH_BITS>(bytes)];
        if (limit > TREE_KEY) {
            // The next position's root, on its way while this walk runs.
            std::uint64_t following;
            std::memcpy(&following, own + 1, 8);
            __builtin_prefetch(&head[KeyHash<TREE_HASH_BITS>(following)]);
        }
        int candidate = root;
        root = here;
        int* smaller =
            &nodes[std::size_t{2} *
                   static_cast<unsigned>(here & slots)]; ///< where the next node below p hangs
        int* larger = &nodes[std::size_t{2} * static_cast<unsigned>(here & slots) +
                             1]; ///< where the next node above p hangs
        int smallerLength = 0;
        int largerLength = 0;
        const int order = std::min(limit, TREE_LIMIT);
        for (int depth = 0; candidate >= oldest && depth < MAX_TREE_DEPTH; ++depth) {
            const std::uint8_t* const other = data + candidate;
            int* const children = &nodes[std::size_t{2} * static_cast<unsigned>(candidate & slots)];
            int length = std::min(smallerLength, largerLength);
            // The first eight bytes from where the side's nodes stop agreeing give, most of the
            // time, both the length and the two bytes that order q against p.
            int theirs;
            int ours;
            if (length + 8 <= order) {
                std::uint64_t x;
                std::uint64_t y;
                std::memcpy(&x, own + length, 8);
                std::memcpy(&y, other + length, 8);
                if (x != y) {
                    const int shift = std::countr_zero(x ^ y) & ~7;
                    length += shift >> 3;
                    ours = static_cast<int>((x >> shift) & 0xFF);
                    theirs = static_cast<int>((y >> shift) & 0xFF);
                } else {
                    length = MatchLength(own, other, length + 8, order);
                    ours = length < order ? own[length] : 0;
                    theirs = length < order ? other[length] : 0;
                }
            } else {
                length = MatchLength(own, other, length, order);
                ours = length < order ? own[length] : 0;
                theirs = length < order ? other[length] : 0;
            }
            int longer = 0;
            if constexpr (collect) {
                // Written every time, counted only for a new longest match the segment can take.
                found[pairs] = {static_cast<std::uint16_t>(std::min(length, reach)),
                                static_cast<std::uint16_t>(here - candidate)};
                longer = static_cast<int>(length > best) & static_cast<int>(best < reach);
                pairs += longer;
                best = std::max(best, length);
            }
            if (length == order) {
                // q is p's equal as far as the order looks: p takes its place.
                if (collect && longer != 0 && order < limit) {
                    const int whole = MatchLength(own, other, order, limit);
                    found[pairs - 1].length = static_cast<std::uint16_t>(std::min(whole, reach));
                }
                *smaller = children[0];
                *larger = children[1];
                return pairs;
            }
            // Which side q goes is as good as random: selects, not a jump that is mispredicted
            // every other node.
            const auto below = static_cast<std::size_t>(theirs < ours);
            const std::uintptr_t mask = 0 - static_cast<std::uintptr_t>(below);
            const auto s = reinterpret_cast<std::uintptr_t>(smaller);
            const auto l = reinterpret_cast<std::uintptr_t>(larger);
            *reinterpret_cast<int*>((s & mask) | (l & ~mask)) = candidate;
            int* const next = &children[below];
            const auto n = reinterpret_cast<std::uintptr_t>(next);
            smaller = reinterpret_cast<int*>((n & mask) | (s & ~mask));
            larger = reinterpret_cast<int*>((l & mask) | (n & ~mask));
            smallerLength = below != 0 ? length : smallerLength;
            largerLength = below != 0 ? largerLength : length;
            candidate = *next;
        }
        *smaller = NO_POSITION;
        *larger = NO_POSITION;
        return pairs;
    }

    int MatchCost(int length, int offset) const {
        const int d = offset - 1;
        return LENGTH_CODES[static_cast<std::size_t>(length)].bits +
               (length == EXPLODE_MIN_MATCH ? shortDistanceCost[static_cast<std::size_t>(d)]
                                            : distanceCost[static_cast<std::size_t>(d)]);
    }

    /// Offers a match at segment index i, of every length from shortest to longest at the cost
    /// reach plus the length's code, as the cheapest way to each index it ends at where it beats
    /// what is known. Eight lengths at a time and without a branch per length: whether a length
    /// wins is as good as random, so a jump per length is mispredicted every few lengths.
    void RelaxLengths(std::size_t i, int shortest, int longest, std::int32_t reach,
                      std::uint16_t offset) {
        const Lanes order = {0, 1, 2, 3};
        const Lanes last = longest - Lanes{};
        const Lanes reachLanes = reach - Lanes{};
        const Lanes step = static_cast<std::int32_t>(offset) << 16 | Lanes{};
        for (int length = shortest; length <= longest; length += LANES) {
            const auto at = i + static_cast<std::size_t>(length);
            const auto from = static_cast<std::size_t>(length);
            Lanes known;
            Lanes chosen;
            Lanes bits;
            std::memcpy(&known, &cost[at], sizeof known);
            std::memcpy(&chosen, &choice[at], sizeof chosen);
            std::memcpy(&bits, &LENGTH_BITS[from], sizeof bits);
            const Lanes lengths = length + order;
            const Lanes total = reachLanes + bits;
            const Lanes wins = (total < known) & (lengths <= last);
            known = (total & wins) | (known & ~wins);
            chosen = ((lengths | step) & wins) | (chosen & ~wins);
            std::memcpy(&cost[at], &known, sizeof known);
            std::memcpy(&choice[at], &chosen, sizeof chosen);
        }
    }

    /// Offers one step ending at segment index `at` for total.
    void RelaxOne(std::size_t at, std::int32_t total, std::int32_t step) {
        const bool wins = total < cost[at];
        cost[at] = wins ? total : cost[at];
        choice[at] = wins ? step : choice[at];
    }

    void EncodeSegment(std::size_t begin, std::size_t end) {
        const std::size_t n = end - begin;
        // A vector of lengths may look up to LANES - 1 indices past the segment's end.
        cost.assign(n + 1 + LANES, std::numeric_limits<std::int32_t>::max());
        choice.assign(n + 1 + LANES, 0);
        cost[0] = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = begin + i;
            const std::int32_t here = cost[i];
            // Reaching the next index already costs no more than this one: then every match
            // of four or more from here does no better than the same match one byte shorter
            // from there, which the next index weighs, and only lengths two and three are left.
            const std::size_t wanted =
                here >= cost[i + 1] ? EXPLODE_MIN_MATCH + 1 : EXPLODE_MAX_MATCH;
            RelaxOne(i + 1, here + LITERAL_COST, 1);
            const std::size_t maxLength = std::min<std::size_t>(wanted, n - i);
            const int pairs = Insert(p, maxLength, true);
            if (pairs == 0) {
                continue;
            }
            int m = 0;
            int shortest = EXPLODE_MIN_MATCH + 1;
            if (found[0].length == EXPLODE_MIN_MATCH) {
                // Length 2 only with the nearest pair, which alone may be close enough.
                const Step pair = found[0];
                RelaxOne(i + EXPLODE_MIN_MATCH, here + MatchCost(EXPLODE_MIN_MATCH, pair.offset),
                         EXPLODE_MIN_MATCH | static_cast<std::int32_t>(pair.offset) << 16);
                m = 1;
            }
            for (; m < pairs; ++m) {
                // Beyond length 2 the distance costs the same whatever the length.
                const Step match = found[m];
                const std::int32_t reach =
                    here + distanceCost[static_cast<std::size_t>(match.offset - 1)];
                RelaxLengths(i, shortest, match.length, reach, match.offset);
                shortest = match.length + 1;
            }
            if (found[pairs - 1].length >= NICE_LENGTH) {
                // Long matches are taken whole; the positions inside only feed the finder.
                const std::size_t skip = found[pairs - 1].length;
                for (std::size_t j = 1; j < skip; ++j) {
                    Insert(p + j, 0, false);
                }
                i += skip - 1;
            }
        }
        Emit(begin, n);
    }

    void Emit(std::size_t begin, std::size_t n) {
        steps.clear();
        for (std::size_t at = n; at > 0;) {
            const auto packed = static_cast<std::uint32_t>(choice[at]);
            const Step step = {static_cast<std::uint16_t>(packed),
                               static_cast<std::uint16_t>(packed >> 16)};
            steps.push_back(step);
            at -= step.length;
        }
        std::size_t p = begin;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->length == 1) {
                writer.Put(static_cast<std::uint32_t>(base[p]) << 1, 1 + 8);
                ++p;
                continue;
            }
            // The whole match in one write: flag, length code and extra bits, distance code and
            // low bits, 30 bits at most.
            const LengthCode code = LENGTH_CODES[it->length];
            const std::size_t s = code.symbol;
            const int k =
                it->length == EXPLODE_MIN_MATCH ? dcl::SHORT_MATCH_DISTANCE_BITS : dictionaryCode;
            const auto d = static_cast<std::uint32_t>(it->offset - 1);
            const std::size_t symbol = d >> k;
            std::uint32_t bits = 1 | dcl::LENGTH_STREAM_CODES[s] << 1;
            int width = 1 + dcl::LENGTH_CODE_BITS[s];
            bits |= static_cast<std::uint32_t>(it->length - dcl::LENGTH_BASE[s]) << width;
            width += dcl::LENGTH_EXTRA_BITS[s];
            bits |= dcl::DISTANCE_STREAM_CODES[symbol] << width;
            width += dcl::DISTANCE_CODE_BITS[symbol];
            bits |= (d & ((1u << k) - 1)) << width;
            writer.Put(bits, width + k);
            p += it->length;
        }
    }

    int windowSize;
    int dictionaryCode;
    std::vector<std::uint8_t> written; ///< what writer wrote since the last Take
    tcBitWriter writer;
    const std::uint8_t* base = nullptr; ///< the data being encoded, with its history before it
    std::size_t size = 0;  ///< bytes of base that may be read, at most STREAM_CHUNK + the window
    std::vector<int> head; ///< the tree root (newest position) of each three-byte hash
    /// Two child links per position, by position: the tree holds the last 2 * windowSize
    /// positions, so a node within reach is never the slot being rewritten.
    std::vector<int> tree;
    tcPrefixChains prefixes;   ///< nearest position beginning with p's first 3 to 7 bytes
    std::vector<int> lastPair; ///< newest position of each two-byte value
    std::array<Step, EXPLODE_MAX_MATCH + 2> found{};
    std::array<int, EXPLODE_MAX_WINDOW> distanceCost{};
    std::array<int, SHORT_MATCH_REACH> shortDistanceCost{};
    std::vector<std::int32_t> cost;
    std::vector<std::int32_t> choice; ///< the step's length, and its offset in the high half
    std::vector<Step> steps;
};

/// Writes the stream's header: fixed literals and the dictionary code.
void PutHeader(tcBitWriter& writer, int dictionarySize) {
    writer.Put(LITERALS_FIXED, 8);
    writer.Put(static_cast<std::uint32_t>(DictionaryCode(dictionarySize)), 8);
}

/// Writes the end-of-stream code and pads the last byte.
void PutEnd(tcBitWriter& writer) {
    const std::size_t s = LENGTH_CODES[EXPLODE_END_OF_STREAM].symbol;
    writer.Put(1, 1);
    writer.Put(dcl::LENGTH_STREAM_CODES[s], dcl::LENGTH_CODE_BITS[s]);
    writer.Put(static_cast<std::uint32_t>(EXPLODE_END_OF_STREAM - dcl::LENGTH_BASE[s]),
               dcl::LENGTH_EXTRA_BITS[s]);
    writer.Flush();
}

/// Encodes base[begin, end) piece by piece, each piece after up to a window of the bytes before
/// it (which may lie before begin), on up to `threads` threads, and appends the pieces' bits in
/// order. begin must be a whole number of pieces from the start of the data.
void EncodePieces(const std::uint8_t* base, std::size_t begin, std::size_t end, int dictionarySize,
                  int threads, tcBitWriter& writer) {
    const std::size_t count = (end - begin + PIECE_SIZE - 1) / PIECE_SIZE;
    std::vector<tcPieceBits> bits(count);
    const auto window = static_cast<std::size_t>(dictionarySize);
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            auto encoder = std::make_unique<tcImplodeEncoder>(dictionarySize);
            for (std::size_t k = next++; k < count; k = next++) {
                const std::size_t start = begin + k * PIECE_SIZE;
                const std::size_t stop = std::min(end, start + PIECE_SIZE);
                const std::size_t history = std::min(start, window);
                encoder->Encode(base + start - history, history, history + stop - start);
                bits[k] = encoder->Take();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    for (const tcPieceBits& piece : bits) {
        writer.Append(piece.bytes, piece.pending, piece.pendingBits);
    }
}

} // namespace

int ImplodeThreads() {
    static const int threads = [] {
        int n = 0;
#ifdef __linux__
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            n = CPU_COUNT(&allowed);
        }
#endif
        if (n <= 0) {
            n = static_cast<int>(std::thread::hardware_concurrency());
        }
        return std::clamp(n, 1, IMPLODE_MAX_THREADS);
    }();
    return threads;
}

std::vector<std::uint8_t> ImplodeBuffer(std::span<const std::uint8_t> data, int dictionarySize,
                                        int threads) {
    assert(IsImplodeDictionarySize(dictionarySize) && "dictionary size must be 1024, 2048 or 4096");
    std::vector<std::uint8_t> out;
    out.reserve(data.size() / 2 + 16);
    tcBitWriter writer(out);
    PutHeader(writer, dictionarySize);
    // In batches as ImplodeStream reads them, so that what waits to be put together stays small.
    for (std::size_t start = 0; start < data.size(); start += STREAM_CHUNK) {
        EncodePieces(data.data(), start, std::min(data.size(), start + STREAM_CHUNK),
                     dictionarySize, threads, writer);
    }
    PutEnd(writer);
    return out;
}

bool ImplodeStream(std::FILE* input, std::FILE* output, int dictionarySize,
                   std::uint64_t& bytesRead, std::uint64_t& bytesWritten, int threads) {
    assert(IsImplodeDictionarySize(dictionarySize) && "dictionary size must be 1024, 2048 or 4096");
    bytesRead = 0;
    bytesWritten = 0;
    const auto history = static_cast<std::size_t>(dictionarySize);
    std::vector<std::uint8_t> buffer(history + STREAM_CHUNK);
    std::vector<std::uint8_t> out;
    tcBitWriter writer(out);
    PutHeader(writer, dictionarySize);
    std::size_t kept = 0;
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + kept, 1, STREAM_CHUNK, input);
        if (got == 0) {
            ok = std::ferror(input) == 0;
            break;
        }
        bytesRead += got;
        // Every read but the last is a whole batch, so pieces begin where ImplodeBuffer's do.
        EncodePieces(buffer.data(), kept, kept + got, dictionarySize, threads, writer);
        if (std::fwrite(out.data(), 1, out.size(), output) != out.size()) {
            return false;
        }
        bytesWritten += out.size();
        out.clear();
        const std::size_t total = kept + got;
        kept = std::min(total, history);
        std::memmove(buffer.data(), buffer.data() + total - kept, kept);
    }
    PutEnd(writer);
    if (std::fwrite(out.data(), 1, out.size(), output) != out.size()) {
        return false;
    }
    bytesWritten += out.size();
    return ok;
}
