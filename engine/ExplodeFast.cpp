// The explode decoder's fast loop: one lookup decodes a literal, two literals or a whole match
// alike, with no branch on which it was; bounds are checked once per budget of symbols instead
// of per symbol.
#include "engine/ExplodeFast.h"

#include "engine/ExplodeBits.h"

#include <algorithm>
#include <cstring>

namespace explode {
namespace {

/// Symbols the fast loop may decode before it checks its bounds again: each reads at most four
/// bytes (plus the seven a refill may read ahead once) and writes at most FAST_OUTPUT_ROOM.
inline std::size_t FastBudget(const FastCursor& c, const std::uint8_t* inputEnd,
                              const std::uint8_t* fastStop) {
    const auto input = static_cast<std::size_t>(inputEnd - c.next);
    if (input < FAST_INPUT_MIN || c.out >= fastStop) {
        return 0;
    }
    const std::size_t byInput = (input - REFILL_AHEAD) / SYMBOL_INPUT;
    const std::size_t byOutput = static_cast<std::size_t>(fastStop - c.out) / EXPLODE_MAX_MATCH + 1;
    return std::min(byInput, byOutput);
}

/// Flag bits of three literals in a row.
constexpr std::uint64_t THREE_LITERAL_FLAGS =
    1u | (1u << LITERAL_SYMBOL_BITS) | (1u << (2 * LITERAL_SYMBOL_BITS));

/// What a literal's copy reads before a whole window lies behind the output.
alignas(64) constexpr std::uint8_t LITERAL_SOURCE[32] = {};

/// A match that SYMBOL_TABLES does not hold (a long length or a long distance code): the decoding
/// of PeekSymbol (the careful decoder's). Answers the length, 0 for the end-of-stream code.
inline std::size_t DecodeLongMatch(std::uint64_t& bits, unsigned& held, std::size_t& offset,
                                   const FastDistanceEntry* distances) {
    const ShortLengthEntry& shortLength =
        SHORT_LENGTH_TABLE[bits & LowBits(SHORT_LENGTH_INDEX_BITS)];
    std::size_t length = shortLength.length;
    unsigned used = shortLength.bits;
    if (length == 0) {
        const LengthEntry& len = LENGTH_TABLE[(bits >> 1) & LowBits(LENGTH_TABLE_BITS)];
        used = 1u + len.codeBits;
        length = len.base + ((bits >> used) & LowBits(len.extraBits));
        used += len.extraBits;
        if (length == EXPLODE_END_OF_STREAM) {
            bits >>= used;
            held -= used;
            return 0;
        }
    }
    bits >>= used;
    held -= used;
    const FastDistanceEntry* table =
        length == EXPLODE_MIN_MATCH ? FAST_DISTANCE_TABLES[dcl::SHORT_MATCH_DISTANCE_BITS].data()
                                    : distances;
    const FastDistanceEntry& dist = table[bits & LowBits(DISTANCE_TABLE_BITS)];
    offset = (dist.high | ((bits >> dist.codeBits) & dist.lowMask)) + 1u;
    bits >>= dist.totalBits;
    held -= dist.totalBits;
    return length;
}

/// One lookup in SYMBOL_TABLES per symbol, literal or match alike: the entry's copy runs for both
/// (a literal's from LITERAL_COPY_DISTANCE back, or from LITERAL_SOURCE), and the literal bytes are
/// stored behind it, at the output for a literal and into the scratch past the copy for a match, so
/// that no branch asks which it was. Runs of three literals leave at the first test. CHECK_OFFSET:
/// a match may reach before output.
template <bool CHECK_OFFSET, unsigned DICTIONARY_CODE>
bool DecodeFast(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                const std::uint8_t* output) {
    const FastDistanceEntry* const distances = FAST_DISTANCE_TABLES[DICTIONARY_CODE].data();
    const SymbolEntry* const symbols = SYMBOL_TABLES[DICTIONARY_CODE - DICTIONARY_CODE_MIN].data();
    const DistanceClass* const classes =
        DISTANCE_CLASSES[DICTIONARY_CODE - DICTIONARY_CODE_MIN].data();
    std::uint64_t bits = c.bits;
    unsigned held = c.held;
    const std::uint8_t* next = c.next;
    std::uint8_t* out = c.out;
    bool ended = false;
    for (std::size_t budget = FastBudget(c, inputEnd, fastStop); budget > 0 && !ended;
         budget = FastBudget(c, inputEnd, fastStop)) {
        // The buffer is topped up behind each symbol. The next symbol is looked up in the bits
        // left before the top-up (at least 26 of them), so that the lookup does not wait for the
        // load.
        std::uint64_t peek = bits;
        const auto refill = [&] {
            bits = peek | (Load64(next) << held);
            next += (63 - held) >> 3;
            held |= 56;
        };
        refill();
        peek = bits;
        for (; budget > 0; --budget) {
            if ((peek & THREE_LITERAL_FLAGS) == 0) {
                // 27 bits and 3 bytes, within one symbol's share of the budget.
                out[0] = static_cast<std::uint8_t>(peek >> 1);
                out[1] = static_cast<std::uint8_t>(peek >> (1 + LITERAL_SYMBOL_BITS));
                out[2] = static_cast<std::uint8_t>(peek >> (1 + 2 * LITERAL_SYMBOL_BITS));
                out += 3;
                peek = bits >> (3 * LITERAL_SYMBOL_BITS);
                held -= 3 * LITERAL_SYMBOL_BITS;
                refill();
                continue;
            }
            const SymbolEntry e = symbols[peek & LowBits(SYMBOL_TABLE_BITS)];
            if (e.length == 0) [[unlikely]] {
                std::size_t offset = 0;
                const std::size_t length = DecodeLongMatch(bits, held, offset, distances);
                peek = bits;
                if (length == 0) {
                    ended = true;
                    break;
                }
                refill();
                if (CHECK_OFFSET && offset > static_cast<std::size_t>(out - output)) {
                    out = CopyMatchChecked(out, output, offset, length, out + length);
                } else {
                    out = CopyMatch(out, offset, length);
                }
                continue;
            }
            const DistanceClass d = classes[e.distanceClass];
            const std::size_t offset = d.distance + ((peek >> e.codeBits) & d.lowMask);
            const std::uint64_t match = peek & 1;
            std::uint16_t literals = static_cast<std::uint16_t>(
                ((peek >> 1) & 0xFF) | ((peek >> (1 + LITERAL_SYMBOL_BITS - 8)) & 0xFF00));
            peek = bits >> e.bits;
            held -= e.bits;
            refill();
            const std::uint8_t* src = out - offset;
            std::size_t reach = offset;
            if constexpr (CHECK_OFFSET) {
                // Before a whole window lies behind the output, a literal's copy reads a source
                // that is always there instead, and never counts as reaching before the output.
                // Masks rather than a condition, which the compiler would turn into the branch
                // this loop avoids.
                const std::uintptr_t keep = 0 - match;
                src = reinterpret_cast<const std::uint8_t*>(
                    (reinterpret_cast<std::uintptr_t>(src) & keep) |
                    (reinterpret_cast<std::uintptr_t>(LITERAL_SOURCE) & ~keep));
                reach &= keep;
            }
            if (CHECK_OFFSET && reach > static_cast<std::size_t>(out - output)) [[unlikely]] {
                CopyMatchChecked(out, output, offset, e.length, out + e.length);
            } else if (offset - 1 < 15) [[unlikely]] {
                CopyMatch(out, offset, e.length);
            } else {
                Copy32(out, src);
            }
            std::memcpy(out + (match << 5), &literals, sizeof literals);
            out += e.length;
        }
        c = {bits, held, next, out};
    }
    return ended;
}

/// One loop per dictionary code, so that each addresses its tables directly.
template <bool CHECK_OFFSET>
bool DecodeFastFor(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                   const std::uint8_t* output, unsigned dictionaryCode) {
    switch (dictionaryCode) {
    case 4:
        return DecodeFast<CHECK_OFFSET, 4>(c, inputEnd, fastStop, output);
    case 5:
        return DecodeFast<CHECK_OFFSET, 5>(c, inputEnd, fastStop, output);
    default:
        return DecodeFast<CHECK_OFFSET, 6>(c, inputEnd, fastStop, output);
    }
}

} // namespace

bool DecodeFastNearStart(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                         const std::uint8_t* output, unsigned dictionaryCode) {
    return DecodeFastFor<true>(c, inputEnd, fastStop, output, dictionaryCode);
}

bool DecodeFastInWindow(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                        unsigned dictionaryCode) {
    return DecodeFastFor<false>(c, inputEnd, fastStop, nullptr, dictionaryCode);
}

} // namespace explode
