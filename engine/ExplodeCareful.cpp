// The explode decoder's careful paths: one symbol with every bit counted near the end of the
// input or the output, and bit-by-bit decoding for a stream that cannot be read ahead.
#include "engine/Explode.h"

#include "engine/ExplodeCopy.h"
#include "engine/ExplodeTables.h"

#include <optional>

using namespace explode;

namespace {

/// A symbol decoded from a 64-bit peek of the stream; bits says how many it took.
struct PeekedSymbol {
    int length; ///< 0 for a literal, else 2 to 519
    int value;  ///< literal byte, or distance
    unsigned bits;
};

/// Decodes the symbol at bit 0 of peek (which holds at least MAX_SYMBOL_BITS bits, or zeros
/// past the end of the input). What it answers depends only on the bits it reports, so a caller
/// holding fewer bits than reported knows the symbol is cut off.
inline PeekedSymbol PeekSymbol(std::uint64_t peek, const FastDistanceEntry* distances) {
    if ((peek & 1) == 0) {
        return {0, static_cast<int>((peek >> 1) & 0xFF), LITERAL_SYMBOL_BITS};
    }
    const ShortLengthEntry& shortLength =
        SHORT_LENGTH_TABLE[peek & LowBits(SHORT_LENGTH_INDEX_BITS)];
    int length = shortLength.length;
    unsigned used = shortLength.bits;
    if (length == 0) {
        const LengthEntry len = LENGTH_TABLE[(peek >> 1) & LowBits(LENGTH_TABLE_BITS)];
        used = 1 + len.codeBits;
        length = len.base + static_cast<int>((peek >> used) & LowBits(len.extraBits));
        used += len.extraBits;
        if (length == EXPLODE_END_OF_STREAM) {
            return {length, 0, used};
        }
    }
    const FastDistanceEntry* table =
        length == EXPLODE_MIN_MATCH ? FAST_DISTANCE_TABLES[dcl::SHORT_MATCH_DISTANCE_BITS].data()
                                    : distances;
    const FastDistanceEntry& dist = table[(peek >> used) & LowBits(DISTANCE_TABLE_BITS)];
    const int distance =
        dist.high | static_cast<int>((peek >> (used + dist.codeBits)) & dist.lowMask);
    return {length, distance, used + dist.totalBits};
}

} // namespace

int tcExplodeDecoder::DecodeLength() {
    // Code bits one at a time until they spell a whole code; the table says how long the code
    // that starts with them is.
    std::uint32_t code = 0;
    for (unsigned taken = 1; taken <= LENGTH_TABLE_BITS; ++taken) {
        const std::int32_t bit = reader->Get(1);
        if (bit < 0) {
            return -1;
        }
        code |= static_cast<std::uint32_t>(bit) << (taken - 1);
        const LengthEntry entry = LENGTH_TABLE[code];
        if (entry.codeBits == taken) {
            const std::int32_t extra = reader->Get(entry.extraBits);
            return extra < 0 ? -1 : entry.base + extra;
        }
    }
    return -1; // every 7-bit pattern completes a code; not reached
}

int tcExplodeDecoder::DecodeDistance(int k) {
    std::uint32_t code = 0;
    for (unsigned taken = 1; taken <= DISTANCE_TABLE_BITS; ++taken) {
        const std::int32_t bit = reader->Get(1);
        if (bit < 0) {
            return -1;
        }
        code |= static_cast<std::uint32_t>(bit) << (taken - 1);
        const DistanceEntry entry = DISTANCE_TABLE[code];
        if (entry.codeBits == taken) {
            const std::int32_t low = reader->Get(static_cast<std::uint32_t>(k));
            return low < 0 ? -1 : (entry.symbol << k) | low;
        }
    }
    return -1;
}

ExplodeSymbol tcExplodeDecoder::ReadSymbol() {
    ExplodeSymbol symbol{ExplodeSymbol::Kind::EndInsideSymbol, 0, 0, 0};
    const std::int32_t flag = reader->Get(1);
    if (flag < 0) {
        symbol.kind = ExplodeSymbol::Kind::EndOfInput;
        return symbol;
    }
    if (flag == 0) {
        const std::int32_t literal = reader->Get(8);
        if (literal >= 0) {
            symbol.kind = ExplodeSymbol::Kind::Literal;
            symbol.literal = static_cast<std::uint8_t>(literal);
        }
        return symbol;
    }
    const int length = DecodeLength();
    if (length == EXPLODE_END_OF_STREAM) {
        symbol.kind = ExplodeSymbol::Kind::EndOfStream;
        return symbol;
    }
    if (length < 0) {
        return symbol;
    }
    const int distance = DecodeDistance(length == EXPLODE_MIN_MATCH ? dcl::SHORT_MATCH_DISTANCE_BITS
                                                                    : dictionaryCode);
    if (distance >= 0) {
        symbol.kind = ExplodeSymbol::Kind::Match;
        symbol.length = length;
        symbol.distance = distance;
    }
    return symbol;
}

std::optional<ExplodeResult> tcExplodeDecoder::DecodeCarefully(std::uint8_t* output,
                                                               std::uint8_t*& out,
                                                               std::uint8_t* stop, unsigned have) {
    // One symbol with every bit counted, near the end of the input or of the output, where the
    // fast path cannot run. Bits past the input's end read as zero; a symbol that needs them is
    // cut off.
    tcBitstream& in = *reader;
    if (have == 0) {
        return ExplodeResult::EndOfInput;
    }
    const PeekedSymbol s = PeekSymbol(in.bitBuffer, FAST_DISTANCE_TABLES[dictionaryCode].data());
    if (s.bits > have) {
        in.bitBuffer = 0;
        in.bitCount = 0;
        return ExplodeResult::EndInsideSymbol;
    }
    in.bitBuffer >>= s.bits;
    in.bitCount -= s.bits;
    if (s.length == EXPLODE_END_OF_STREAM) {
        return ExplodeResult::EndOfStream;
    }
    if (s.length == 0) {
        *out++ = static_cast<std::uint8_t>(s.value);
    } else {
        const std::size_t offset = static_cast<std::size_t>(s.value) + 1;
        std::uint8_t* const end =
            CopyMatchChecked(out, output, offset, static_cast<std::size_t>(s.length), stop);
        pendingLength = s.length - static_cast<int>(end - out);
        pendingDistance = s.value;
        out = end;
    }
    if (out >= stop) {
        return ExplodeResult::LimitReached;
    }
    return std::nullopt;
}

ExplodeResult tcExplodeDecoder::DecodeExact(std::uint8_t* output, std::size_t& count,
                                            std::size_t limit) {
    std::uint8_t* out = output + count;
    std::uint8_t* const stop = output + limit;
    const ExplodeResult result = DecodeSymbols(output, out, stop);
    count = static_cast<std::size_t>(out - output);
    return result;
}

ExplodeResult tcExplodeDecoder::DecodeSymbols(std::uint8_t* output, std::uint8_t*& out,
                                              std::uint8_t* stop) {
    for (;;) {
        const ExplodeSymbol s = ReadSymbol();
        switch (s.kind) {
        case ExplodeSymbol::Kind::EndOfStream:
            return ExplodeResult::EndOfStream;
        case ExplodeSymbol::Kind::EndOfInput:
            return ExplodeResult::EndOfInput;
        case ExplodeSymbol::Kind::EndInsideSymbol:
            return ExplodeResult::EndInsideSymbol;
        case ExplodeSymbol::Kind::Literal:
            *out++ = s.literal;
            break;
        case ExplodeSymbol::Kind::Match: {
            std::uint8_t* const end =
                CopyMatchChecked(out, output, static_cast<std::size_t>(s.distance) + 1,
                                 static_cast<std::size_t>(s.length), stop);
            pendingLength = s.length - static_cast<int>(end - out);
            pendingDistance = s.distance;
            out = end;
            break;
        }
        }
        if (out >= stop) {
            return ExplodeResult::LimitReached;
        }
    }
}
