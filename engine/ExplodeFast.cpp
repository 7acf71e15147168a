// The explode decoder's fast loop: literals leave at the first test, most matches come from one
// lookup, and bounds are checked once per budget of symbols instead of per symbol.
#include "engine/ExplodeFast.h"

#include "engine/ExplodeBits.h"

#include <algorithm>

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

/// The decoding of PeekSymbol (the careful decoder's), spelt out so that a literal leaves at the
/// first test. CHECK_OFFSET: a match may reach before output.
template <bool CHECK_OFFSET>
bool DecodeFast(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                const std::uint8_t* output, unsigned dictionaryCode) {
    const FastDistanceEntry* const distances = FAST_DISTANCE_TABLES[dictionaryCode].data();
    const QuickMatchEntry* const quickMatches =
        QUICK_MATCH_TABLES[dictionaryCode - DICTIONARY_CODE_MIN].data();
    std::uint64_t bits = c.bits;
    unsigned held = c.held;
    const std::uint8_t* next = c.next;
    std::uint8_t* out = c.out;
    bool ended = false;
    for (std::size_t budget = FastBudget(c, inputEnd, fastStop); budget > 0 && !ended;
         budget = FastBudget(c, inputEnd, fastStop)) {
        for (; budget > 0; --budget) {
            bits |= Load64(next) << held;
            next += (63 - held) >> 3;
            held |= 56;
            if ((bits & 1) == 0) {
                // Literals come in runs: up to three share a refill and one count of the budget
                // (27 bits and 3 bytes, within one symbol's share).
                const auto literal = [&] {
                    *out++ = static_cast<std::uint8_t>(bits >> 1);
                    bits >>= LITERAL_SYMBOL_BITS;
                    held -= LITERAL_SYMBOL_BITS;
                };
                literal();
                if ((bits & 1) == 0) {
                    literal();
                    if ((bits & 1) == 0) {
                        literal();
                    }
                }
                continue;
            }
            std::size_t length;
            std::size_t offset;
            const QuickMatchEntry& quick = quickMatches[bits & LowBits(QUICK_MATCH_BITS)];
            if (quick.length != 0) [[likely]] {
                const unsigned k = quick.bits - quick.codeBits;
                length = quick.length;
                offset =
                    ((std::size_t{quick.symbol} << k) | ((bits >> quick.codeBits) & LowBits(k))) +
                    1;
                bits >>= quick.bits;
                held -= quick.bits;
            } else {
                const ShortLengthEntry& shortLength =
                    SHORT_LENGTH_TABLE[bits & LowBits(SHORT_LENGTH_INDEX_BITS)];
                length = shortLength.length;
                unsigned used = shortLength.bits;
                if (length == 0) [[unlikely]] {
                    const LengthEntry& len = LENGTH_TABLE[(bits >> 1) & LowBits(LENGTH_TABLE_BITS)];
                    used = 1u + len.codeBits;
                    length = len.base + ((bits >> used) & LowBits(len.extraBits));
                    used += len.extraBits;
                    if (length == EXPLODE_END_OF_STREAM) {
                        bits >>= used;
                        held -= used;
                        ended = true;
                        break;
                    }
                }
                bits >>= used;
                held -= used;
                const FastDistanceEntry* table =
                    length == EXPLODE_MIN_MATCH
                        ? FAST_DISTANCE_TABLES[dcl::SHORT_MATCH_DISTANCE_BITS].data()
                        : distances;
                const FastDistanceEntry& dist = table[bits & LowBits(DISTANCE_TABLE_BITS)];
                offset = (dist.high | ((bits >> dist.codeBits) & dist.lowMask)) + 1u;
                bits >>= dist.totalBits;
                held -= dist.totalBits;
            }
            if (CHECK_OFFSET && offset > static_cast<std::size_t>(out - output)) [[unlikely]] {
                out = CopyMatchChecked(out, output, offset, length, out + length);
            } else {
                out = CopyMatch(out, offset, length);
            }
        }
        c = {bits, held, next, out};
    }
    return ended;
}

} // namespace

bool DecodeFastNearStart(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                         const std::uint8_t* output, unsigned dictionaryCode) {
    return DecodeFast<true>(c, inputEnd, fastStop, output, dictionaryCode);
}

bool DecodeFastInWindow(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                        unsigned dictionaryCode) {
    return DecodeFast<false>(c, inputEnd, fastStop, nullptr, dictionaryCode);
}

} // namespace explode
