// The explode decoder's fast loop: whole symbols from the read-ahead buffer with no bound checked
// per symbol (private to the engine).
#pragma once

#include "engine/Explode.h"
#include "engine/ExplodeCopy.h"
#include "engine/ExplodeTables.h"

#include <cstddef>
#include <cstdint>

namespace explode {

/// The fast loop runs while this much input is buffered: a refill loads eight bytes and a symbol
/// reads at most four.
inline constexpr std::size_t REFILL_AHEAD = 8;
inline constexpr std::size_t SYMBOL_INPUT = (MAX_SYMBOL_BITS + 7) / 8;
inline constexpr std::size_t FAST_INPUT_MIN = REFILL_AHEAD + SYMBOL_INPUT;

/// Output room that lets a symbol be written without checking the limit: the longest match
/// plus the overshoot of the wide copies.
inline constexpr std::size_t FAST_OUTPUT_ROOM = EXPLODE_MAX_MATCH + COPY_OVERSHOOT;

/// The decoder's registers while it runs from the read-ahead buffer.
struct FastCursor {
    std::uint64_t bits;       ///< as tcBitstream::bitBuffer
    unsigned held;            ///< as tcBitstream::bitCount
    const std::uint8_t* next; ///< as tcBitstream::next
    std::uint8_t* out;        ///< next output byte
};

/// Decodes symbols from c while at least FAST_INPUT_MIN bytes lie between c.next and inputEnd
/// (with eight readable bytes behind inputEnd, zeros past the stream) and c.out is before
/// fastStop, which must leave FAST_OUTPUT_ROOM writable bytes behind it. Answers true when it read
/// the end-of-stream code, with c just behind it; else c stands where a bound stopped it, between
/// two symbols. Bytes up to FAST_OUTPUT_ROOM past c.out may be overwritten with scratch.
///
/// A match may reach back before output, the block's first byte: those positions read as zero.
bool DecodeFastNearStart(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                         const std::uint8_t* output, unsigned dictionaryCode);

/// The same where the caller guarantees that a whole window of output lies behind c.out, so
/// that no match is checked against the block's start.
bool DecodeFastInWindow(FastCursor& c, const std::uint8_t* inputEnd, const std::uint8_t* fastStop,
                        unsigned dictionaryCode);

} // namespace explode
