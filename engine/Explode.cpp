// DCL explode: table-driven decoding of fixed-literal implode streams from a read-ahead buffer.
#include "engine/Explode.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

/// Header byte 1: the literal mode.
constexpr int LITERALS_FIXED = 0;
constexpr int LITERALS_CODED = 1;
/// Header byte 2: dictionary codes 4, 5, 6 give windows of 1 << (6 + code) bytes.
constexpr int DICTIONARY_CODE_MIN = 4;
constexpr int DICTIONARY_CODE_MAX = 6;
constexpr int WINDOW_SHIFT = 6;

constexpr std::uint32_t MAX_GET_BITS = 31;
/// A request of at most 31 bits takes at most five bytes; more rounds mean a broken reader.
constexpr int MAX_GET_ROUNDS = 10;
constexpr std::int32_t GET_END_OF_STREAM = INT32_MIN;

/// Bits of the longest symbol: flag 1, length code 7, extra 8, distance code 8, low bits 6.
constexpr unsigned MAX_SYMBOL_BITS = 30;
constexpr unsigned LITERAL_SYMBOL_BITS = 9;
/// The fast loop takes up to three literals per refill: together within one symbol's bits.
static_assert(3 * LITERAL_SYMBOL_BITS <= MAX_SYMBOL_BITS);
constexpr int LENGTH_TABLE_BITS = 7;
constexpr int DISTANCE_TABLE_BITS = 8;

/// The fast loop runs while this much input is buffered: a refill loads eight bytes and a symbol
/// reads at most four.
constexpr std::size_t REFILL_AHEAD = 8;
constexpr std::size_t SYMBOL_INPUT = (MAX_SYMBOL_BITS + 7) / 8;
constexpr std::size_t FAST_INPUT_MIN = REFILL_AHEAD + SYMBOL_INPUT;

/// Output room that lets a symbol be written without checking the limit: the longest match
/// plus the overshoot of the wide copies.
constexpr std::size_t COPY_OVERSHOOT = 16;
constexpr std::size_t FAST_OUTPUT_ROOM = EXPLODE_MAX_MATCH + COPY_OVERSHOOT;

/// One entry per value of the next LENGTH_TABLE_BITS stream bits: the length code they start with.
struct LengthEntry {
    std::uint16_t base;     ///< length for extra bits 0
    std::uint8_t codeBits;  ///< bits of the code
    std::uint8_t extraBits; ///< bits that follow the code, least significant first
};

/// One entry per value of the next DISTANCE_TABLE_BITS stream bits.
struct DistanceEntry {
    std::uint8_t symbol;   ///< the distance's high bits
    std::uint8_t codeBits; ///< bits of the code
};

template <std::size_t N, std::size_t CODES, typename Entry, typename Make>
constexpr std::array<Entry, N> BuildTable(const std::array<std::uint32_t, CODES>& codes,
                                          const std::array<int, CODES>& bits, Make make) {
    std::array<Entry, N> table{};
    for (std::size_t s = 0; s < CODES; ++s) {
        const std::size_t step = std::size_t{1} << bits[s];
        for (std::size_t index = codes[s]; index < N; index += step) {
            table[index] = make(s);
        }
    }
    return table;
}

constexpr auto LENGTH_TABLE =
    BuildTable<std::size_t{1} << LENGTH_TABLE_BITS, dcl::LENGTH_SYMBOLS, LengthEntry>(
        dcl::LENGTH_STREAM_CODES, dcl::LENGTH_CODE_BITS, [](std::size_t s) {
            return LengthEntry{static_cast<std::uint16_t>(dcl::LENGTH_BASE[s]),
                               static_cast<std::uint8_t>(dcl::LENGTH_CODE_BITS[s]),
                               static_cast<std::uint8_t>(dcl::LENGTH_EXTRA_BITS[s])};
        });

constexpr auto DISTANCE_TABLE =
    BuildTable<std::size_t{1} << DISTANCE_TABLE_BITS, dcl::DISTANCE_SYMBOLS, DistanceEntry>(
        dcl::DISTANCE_STREAM_CODES, dcl::DISTANCE_CODE_BITS, [](std::size_t s) {
            return DistanceEntry{static_cast<std::uint8_t>(s),
                                 static_cast<std::uint8_t>(dcl::DISTANCE_CODE_BITS[s])};
        });

constexpr std::uint64_t LowBits(unsigned n) {
    return (std::uint64_t{1} << n) - 1;
}

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // the stream is little-endian by bit order; so is every machine we build for
}

/// The fast decoder's tables. A match's length comes from the eight stream bits after the flag
/// in one lookup when its code and extra bits fit in them (lengths 2 to 23, nearly every match
/// in practice); longer lengths go through LENGTH_TABLE. Its distance comes from one lookup of
/// the eight bits after the length, in the table for its count of low bits k.
constexpr int SHORT_LENGTH_TABLE_BITS = 8;

struct ShortLengthEntry {
    std::uint16_t length; ///< 0: code and extra bits do not fit, use LENGTH_TABLE
    std::uint8_t bits;    ///< flag, code and extra bits
};

/// Indexed by the flag bit and the eight bits after it, so that no shift precedes the lookup;
/// the entries of flag 0 (literals) are unused.
constexpr std::size_t SHORT_LENGTH_INDEX_BITS = 1 + SHORT_LENGTH_TABLE_BITS;

constexpr std::array<ShortLengthEntry, 1u << SHORT_LENGTH_INDEX_BITS> BuildShortLengthTable() {
    std::array<ShortLengthEntry, 1u << SHORT_LENGTH_INDEX_BITS> table{};
    for (std::uint32_t index = 1; index < table.size(); index += 2) {
        const std::uint32_t code = index >> 1;
        const LengthEntry e = LENGTH_TABLE[code & LowBits(LENGTH_TABLE_BITS)];
        if (e.codeBits + e.extraBits <= SHORT_LENGTH_TABLE_BITS) {
            const std::uint32_t extra = (code >> e.codeBits) & LowBits(e.extraBits);
            table[index] = {static_cast<std::uint16_t>(e.base + extra),
                            static_cast<std::uint8_t>(1 + e.codeBits + e.extraBits)};
        }
    }
    return table;
}

constexpr auto SHORT_LENGTH_TABLE = BuildShortLengthTable();

struct FastDistanceEntry {
    std::uint16_t high;     ///< the symbol shifted left by k
    std::uint16_t lowMask;  ///< k low bits
    std::uint8_t codeBits;  ///< bits of the code
    std::uint8_t totalBits; ///< code and low bits
    std::uint16_t unused;   ///< keeps entries eight bytes, one scaled index
};

using FastDistanceTable = std::array<FastDistanceEntry, 1u << DISTANCE_TABLE_BITS>;

constexpr FastDistanceTable BuildFastDistanceTable(unsigned k) {
    FastDistanceTable table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        const DistanceEntry e = DISTANCE_TABLE[index];
        table[index] = {static_cast<std::uint16_t>(e.symbol << k),
                        static_cast<std::uint16_t>(LowBits(k)), e.codeBits,
                        static_cast<std::uint8_t>(e.codeBits + k), 0};
    }
    return table;
}

/// Indexed by k: 2 (matches of length 2) or the dictionary code 4, 5, 6.
constexpr std::array<FastDistanceTable, 7> FAST_DISTANCE_TABLES = {
    FastDistanceTable{},      FastDistanceTable{},       BuildFastDistanceTable(2),
    FastDistanceTable{},      BuildFastDistanceTable(4), BuildFastDistanceTable(5),
    BuildFastDistanceTable(6)};

/// Most matches (short lengths, not too distant) fit their flag, length code and distance code
/// in the next QUICK_MATCH_BITS stream bits: one lookup there gives the whole match but its low
/// distance bits. One table per dictionary code, since the low bit count k is part of it.
constexpr unsigned QUICK_MATCH_BITS = 12;

struct QuickMatchEntry {
    std::uint8_t length;   ///< 0: does not fit, decode length and distance one after the other
    std::uint8_t codeBits; ///< flag, length and distance code bits; the k low bits follow
    std::uint8_t bits;     ///< codeBits + k: the whole match
    std::uint8_t symbol;   ///< the distance's high bits
};

using QuickMatchTable = std::array<QuickMatchEntry, 1u << QUICK_MATCH_BITS>;

constexpr QuickMatchTable BuildQuickMatchTable(unsigned dictionaryCode) {
    QuickMatchTable table{};
    for (std::uint32_t index = 1; index < table.size(); index += 2) {
        const ShortLengthEntry len = SHORT_LENGTH_TABLE[index & LowBits(SHORT_LENGTH_INDEX_BITS)];
        if (len.length == 0) {
            continue;
        }
        const DistanceEntry dist =
            DISTANCE_TABLE[(index >> len.bits) & LowBits(DISTANCE_TABLE_BITS)];
        const unsigned codeBits = len.bits + dist.codeBits;
        if (codeBits > QUICK_MATCH_BITS) {
            continue;
        }
        const unsigned k =
            len.length == EXPLODE_MIN_MATCH ? dcl::SHORT_MATCH_DISTANCE_BITS : dictionaryCode;
        table[index] = {static_cast<std::uint8_t>(len.length), static_cast<std::uint8_t>(codeBits),
                        static_cast<std::uint8_t>(codeBits + k), dist.symbol};
    }
    return table;
}

/// Indexed by the dictionary code 4, 5, 6 less 4.
constexpr std::array<QuickMatchTable, 3> QUICK_MATCH_TABLES = {
    BuildQuickMatchTable(4), BuildQuickMatchTable(5), BuildQuickMatchTable(6)};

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

/// Copies a match of length bytes from offset bytes back, where out - offset >= the buffer's
/// start and at least COPY_OVERSHOOT bytes of room follow the match: wide copies may write
/// past its end, and later output overwrites them.
inline std::uint8_t* CopyMatch(std::uint8_t* out, std::size_t offset, std::size_t length) {
    std::uint8_t* const end = out + length;
    const std::uint8_t* src = out - offset;
    if (offset >= 16) [[likely]] {
        std::memcpy(out, src, 16);
        while (out + 16 < end)
            [[unlikely]] {
                out += 16;
                src += 16;
                std::memcpy(out, src, 16);
            }
        return end;
    }
    if (offset == 1) {
        std::memset(out, *src, length);
        return end;
    }
    if (offset < 8) {
        // A period shorter than a word: write its first eight bytes one by one, then copy from
        // a whole number of periods back, at least eight bytes away.
        for (int i = 0; i < 8; ++i) {
            out[i] = src[i];
        }
        // The smallest whole number of periods that is at least eight bytes, by period.
        constexpr std::array<std::uint8_t, 8> SPAN = {0, 8, 8, 9, 8, 10, 12, 14};
        offset = SPAN[offset];
        out += 8;
        src = out - offset;
    }
    while (out < end) {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
    }
    return end;
}

/// Copies up to length bytes, checked: stops at stop, reads zero for positions before begin.
inline std::uint8_t* CopyMatchChecked(std::uint8_t* out, const std::uint8_t* begin,
                                      std::size_t offset, std::size_t length,
                                      const std::uint8_t* stop) {
    for (std::size_t i = 0; i < length && out < stop; ++i, ++out) {
        const std::size_t back = static_cast<std::size_t>(out - begin);
        *out = offset <= back ? *(out - offset) : 0;
    }
    return out;
}

/// An impossible state of the reader: the message on standard output, as the format's tools
/// always printed it, and on standard error, then the process aborts.
/// The decoder's registers while it runs from the read-ahead buffer.
struct FastCursor {
    std::uint64_t bits;       ///< as tcBitstream::bitBuffer
    unsigned held;            ///< as tcBitstream::bitCount
    const std::uint8_t* next; ///< as tcBitstream::next
    std::uint8_t* out;        ///< next output byte
};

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

/// Decodes symbols while the input holds eight bytes to load and the output has room for any
/// symbol before fastStop. Answers true when it read the end-of-stream code. The same decoding
/// as PeekSymbol, spelt out so that a literal leaves at the first test. With CHECK_OFFSET false
/// the caller guarantees that a whole window of output lies behind out.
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

[[noreturn]] void FailAssertion(const char* message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::fputs(message, stderr);
    assert(!"tcBitstream invariant broken");
    std::abort();
}

} // namespace

const char* DescribeExplodeResult(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::EndOfStream:
        return "end of stream";
    case ExplodeResult::EndOfInput:
        return "input ended without the end-of-stream code";
    case ExplodeResult::EndInsideSymbol:
        return "input ended inside a symbol";
    case ExplodeResult::LimitReached:
        return "output limit reached";
    case ExplodeResult::UnsupportedLiterals:
        return "block header is damaged: coded literals are not supported";
    case ExplodeResult::BadHeader:
        return "block header is damaged: bad literal mode byte";
    case ExplodeResult::BadDictionary:
        return "block header is damaged: bad dictionary size byte";
    case ExplodeResult::OutputWriteFailed:
        return "failed to write the output";
    }
    return "unknown result";
}

// ---------------------------------------------------------------------------------------------
// tcBitstream

tcBitstream::tcBitstream(std::FILE* stream)
    : source(stream), bitBuffer(0), bitCount(0), next(nullptr), limit(nullptr),
      chunkSize(std::ftell(stream) >= 0 ? READ_AHEAD_SIZE : 1), endOfSource(false) {
    next = limit = readAhead.data();
    std::memset(readAhead.data(), 0, LOAD_SLACK);
}

tcBitstream::~tcBitstream() {
    Sync();
}

bool tcBitstream::ReadChunk() {
    if (endOfSource) {
        return false;
    }
    // Keep the bytes not yet in the bit buffer: the fast decoder loads eight at a time.
    const std::size_t kept = static_cast<std::size_t>(limit - next);
    std::memmove(readAhead.data(), next, kept);
    std::uint8_t* const start = readAhead.data();
    const std::size_t got =
        std::fread(start + kept, 1, std::min(chunkSize, READ_AHEAD_SIZE - kept), source);
    if (got == 0) {
        endOfSource = true;
    }
    next = start;
    limit = start + kept + got;
    std::memset(start + kept + got, 0, LOAD_SLACK);
    return got != 0;
}

unsigned tcBitstream::Fill() {
    bitBuffer &= LowBits(bitCount);
    // At most 56 bits, so that the fast path's load can shift them in below 64.
    while (bitCount <= 48) {
        if (next == limit && !ReadChunk()) {
            break;
        }
        bitBuffer |= std::uint64_t{*next++} << bitCount;
        bitCount += 8;
    }
    return bitCount;
}

std::int32_t tcBitstream::Get(std::uint32_t n) {
    if (n > MAX_GET_BITS) {
        FailAssertion("Error: tcBitstream Get() count exceeded 31 bits.\n");
    }
    bitBuffer &= LowBits(bitCount);
    for (int round = 0; bitCount < n; ++round) {
        if (round == MAX_GET_ROUNDS) {
            FailAssertion("Error: Stuck in bit extraction loop.\n");
        }
        if (next == limit && !ReadChunk()) {
            // The bits that were there, with the sign bit set; they are consumed.
            const auto partial = static_cast<std::int32_t>(bitBuffer);
            bitBuffer = 0;
            bitCount = 0;
            return partial | GET_END_OF_STREAM;
        }
        bitBuffer |= std::uint64_t{*next++} << bitCount;
        bitCount += 8;
    }
    const auto result = static_cast<std::int32_t>(bitBuffer & LowBits(n));
    bitBuffer >>= n;
    bitCount -= n;
    return result;
}

void tcBitstream::Sync() {
    // Whole bytes that were read but from which no bit was taken go back to the stream; the
    // high bits of a byte already begun stay here, as the byte-at-a-time reader keeps them.
    const long unread = static_cast<long>(limit - next) + static_cast<long>(bitCount / 8);
    bitCount %= 8;
    bitBuffer &= LowBits(bitCount);
    next = limit = readAhead.data();
    if (unread == 0) {
        return;
    }
    if (std::fseek(source, -unread, SEEK_CUR) == 0) {
        endOfSource = false;
    }
}

// ---------------------------------------------------------------------------------------------
// tcExplodeDecoder

tcExplodeDecoder::tcExplodeDecoder(tcBitstream* bits)
    : reader(bits), headerResult(ExplodeResult::EndOfStream), dictionaryCode(0), windowSize(0),
      pendingLength(0), pendingDistance(0) {
    const std::int32_t mode = reader->Get(8);
    std::printf("Literal setting: %d\n", mode);
    if (mode == LITERALS_CODED) {
        std::printf("Error: Variable-length literals are not supported.\n");
        headerResult = ExplodeResult::UnsupportedLiterals;
        return;
    }
    if (mode != LITERALS_FIXED) {
        std::printf("Error: Bad header.\n");
        headerResult = ExplodeResult::BadHeader;
        return;
    }
    const std::int32_t code = reader->Get(8);
    dictionaryCode = static_cast<std::uint8_t>(code & 0xFF);
    if (code < DICTIONARY_CODE_MIN || code > DICTIONARY_CODE_MAX) {
        std::printf("Error: Bad second header byte.\n");
        headerResult = ExplodeResult::BadDictionary;
        return;
    }
    windowSize = 1 << (WINDOW_SHIFT + code);
}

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

ExplodeResult tcExplodeDecoder::DecodeBlock(std::uint8_t* output, std::size_t& count,
                                            std::size_t limit) {
    count = 0;
    if (IsHeaderFailure(headerResult)) {
        return headerResult;
    }
    const ExplodeResult result = Decode(output, count, limit);
    pendingLength = 0; // the rest of a match cut off by the limit is dropped
    reader->Sync();
    return result;
}

ExplodeResult tcExplodeDecoder::Decode(std::uint8_t* output, std::size_t& count,
                                       std::size_t limit) {
    std::uint8_t* out = output + count;
    std::uint8_t* const stop = output + limit;
    if (pendingLength > 0) {
        const std::size_t take =
            std::min(static_cast<std::size_t>(pendingLength), static_cast<std::size_t>(stop - out));
        out = CopyMatchChecked(out, output, static_cast<std::size_t>(pendingDistance) + 1, take,
                               stop);
        pendingLength -= static_cast<int>(take);
    }
    count = static_cast<std::size_t>(out - output);
    if (out >= stop) {
        return ExplodeResult::LimitReached;
    }
    if (reader->chunkSize == 1) {
        return DecodeExact(output, count, limit);
    }
    // Beyond fastStop a symbol's output is checked against the limit.
    std::uint8_t* const fastStop = limit - count > FAST_OUTPUT_ROOM ? stop - FAST_OUTPUT_ROOM : out;
    tcBitstream& in = *reader;
    for (;;) {
        FastCursor cursor{in.bitBuffer, in.bitCount, in.next, out};
        bool ended = false;
        // Until a whole window lies behind the output, a match may reach before its start.
        if (cursor.out - output < windowSize) {
            ended = DecodeFast<true>(cursor, in.limit,
                                     std::min<std::uint8_t*>(fastStop, output + windowSize), output,
                                     dictionaryCode);
        }
        if (!ended) {
            ended = DecodeFast<false>(cursor, in.limit, fastStop, output, dictionaryCode);
        }
        in.bitBuffer = cursor.bits;
        in.bitCount = cursor.held;
        in.next = cursor.next;
        out = cursor.out;
        count = static_cast<std::size_t>(out - output);
        if (ended) {
            return ExplodeResult::EndOfStream;
        }
        if (static_cast<std::size_t>(in.limit - in.next) < FAST_INPUT_MIN && !in.endOfSource) {
            in.ReadChunk();
        }
        const unsigned have = in.Fill();
        if (static_cast<std::size_t>(in.limit - in.next) < FAST_INPUT_MIN || out >= fastStop) {
            const std::optional<ExplodeResult> end = DecodeCarefully(output, out, stop, have);
            count = static_cast<std::size_t>(out - output);
            if (end) {
                return *end;
            }
        }
    }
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

ExplodeResult ExplodeStream(std::FILE* input, std::FILE* output, std::uint64_t& bytesWritten) {
    bytesWritten = 0;
    tcBitstream reader(input);
    tcExplodeDecoder decoder(&reader);
    if (IsHeaderFailure(decoder.HeaderResult())) {
        return decoder.HeaderResult();
    }
    // The buffer starts with a window of zeros, so matches before the first byte read zeros as
    // they do in DecodeBlock; after each chunk the last window of output moves to the front.
    constexpr std::size_t HISTORY = EXPLODE_MAX_WINDOW;
    constexpr std::size_t CHUNK = 256 * 1024;
    const auto buffer = std::make_unique<std::uint8_t[]>(HISTORY + CHUNK);
    std::size_t count = HISTORY;
    for (;;) {
        const ExplodeResult result = decoder.Decode(buffer.get(), count, HISTORY + CHUNK);
        const std::size_t produced = count - HISTORY;
        if (std::fwrite(buffer.get() + HISTORY, 1, produced, output) != produced) {
            reader.Sync();
            return ExplodeResult::OutputWriteFailed;
        }
        bytesWritten += produced;
        if (result != ExplodeResult::LimitReached) {
            reader.Sync();
            return result;
        }
        std::memmove(buffer.get(), buffer.get() + count - HISTORY, HISTORY);
        count = HISTORY;
    }
}
