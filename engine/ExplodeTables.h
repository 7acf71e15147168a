// The explode decoder's lookup tables, built at compile time from the format's code tables in
// Explode.h (private to the engine).
#pragma once

#include "engine/Explode.h"
#include "engine/ExplodeBits.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace explode {

/// Header byte 2: dictionary codes 4, 5, 6 give windows of 1 << (6 + code) bytes.
inline constexpr int DICTIONARY_CODE_MIN = 4;
inline constexpr int DICTIONARY_CODE_MAX = 6;

/// Bits of the longest symbol: flag 1, length code 7, extra 8, distance code 8, low bits 6.
inline constexpr unsigned MAX_SYMBOL_BITS = 30;
inline constexpr unsigned LITERAL_SYMBOL_BITS = 9;
/// The fast loop takes up to three literals per refill: together within one symbol's bits.
static_assert(3 * LITERAL_SYMBOL_BITS <= MAX_SYMBOL_BITS);
inline constexpr int LENGTH_TABLE_BITS = 7;
inline constexpr int DISTANCE_TABLE_BITS = 8;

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

/// A table of N entries indexed by the next stream bits: every index whose low bits[s] bits are
/// codes[s] holds make(s), so that a lookup finds the code the bits start with.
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

inline constexpr auto LENGTH_TABLE =
    BuildTable<std::size_t{1} << LENGTH_TABLE_BITS, dcl::LENGTH_SYMBOLS, LengthEntry>(
        dcl::LENGTH_STREAM_CODES, dcl::LENGTH_CODE_BITS, [](std::size_t s) {
            return LengthEntry{static_cast<std::uint16_t>(dcl::LENGTH_BASE[s]),
                               static_cast<std::uint8_t>(dcl::LENGTH_CODE_BITS[s]),
                               static_cast<std::uint8_t>(dcl::LENGTH_EXTRA_BITS[s])};
        });

inline constexpr auto DISTANCE_TABLE =
    BuildTable<std::size_t{1} << DISTANCE_TABLE_BITS, dcl::DISTANCE_SYMBOLS, DistanceEntry>(
        dcl::DISTANCE_STREAM_CODES, dcl::DISTANCE_CODE_BITS, [](std::size_t s) {
            return DistanceEntry{static_cast<std::uint8_t>(s),
                                 static_cast<std::uint8_t>(dcl::DISTANCE_CODE_BITS[s])};
        });

/// The fast decoder's tables. A match's length comes from the eight stream bits after the flag
/// in one lookup when its code and extra bits fit in them (lengths 2 to 23, nearly every match
/// in practice); longer lengths go through LENGTH_TABLE. Its distance comes from one lookup of
/// the eight bits after the length, in the table for its count of low bits k.
inline constexpr int SHORT_LENGTH_TABLE_BITS = 8;

struct ShortLengthEntry {
    std::uint16_t length; ///< 0: code and extra bits do not fit, use LENGTH_TABLE
    std::uint8_t bits;    ///< flag, code and extra bits
};

/// Indexed by the flag bit and the eight bits after it, so that no shift precedes the lookup;
/// the entries of flag 0 (literals) are unused.
inline constexpr std::size_t SHORT_LENGTH_INDEX_BITS = 1 + SHORT_LENGTH_TABLE_BITS;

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

inline constexpr auto SHORT_LENGTH_TABLE = BuildShortLengthTable();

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
inline constexpr std::array<FastDistanceTable, 7> FAST_DISTANCE_TABLES = {
    FastDistanceTable{},      FastDistanceTable{},       BuildFastDistanceTable(2),
    FastDistanceTable{},      BuildFastDistanceTable(4), BuildFastDistanceTable(5),
    BuildFastDistanceTable(6)};

/// The fast decoder's lookup, keyed by the next SYMBOL_TABLE_BITS stream bits (flag included),
/// decodes one or two literals or a whole match but its low distance bits, so that a literal and
/// a match take the same steps. Matches whose flag, length code (with its extra bits) and
/// distance code do not fit in those bits (about one in fourteen in text) are left to the tables
/// above. At four bytes an entry, 13 bits make a 32 KiB table, which stays in a 48 KiB
/// first-level data cache beside the window: on such a machine 12 bits ran 3 to 7 per cent
/// slower (more symbols left to the tables above) and 14 bits 10 per cent slower (the table no
/// longer fits).
inline constexpr unsigned SYMBOL_TABLE_BITS = 13;

struct SymbolEntry {
    std::uint8_t bits;     ///< stream bits the entry decodes, low distance bits included
    std::uint8_t codeBits; ///< bits before the low distance bits
    std::uint8_t length;   ///< bytes of output: 1 or 2 literals, or the match's; 0: not decoded
    std::uint8_t distanceClass; ///< index into DISTANCE_CLASSES
};

/// What a symbol entry's distance index stands for: the distance's high bits shifted into place
/// plus 1, and the mask of its low bits. Indices 0 to 63 are the distance symbols of a match
/// longer than 2, 64 to 127 those of a match of length 2, and LITERAL_CLASS stands for a literal:
/// its entry's copy reads LITERAL_COPY_DISTANCE bytes back, far enough that no recent store is
/// still on its way there and near enough to lie in the smallest window, and the literal bytes are
/// then stored over it.
struct DistanceClass {
    std::uint16_t distance;
    std::uint16_t lowMask;
};

using DistanceClasses = std::array<DistanceClass, 256>;
inline constexpr std::uint8_t SHORT_MATCH_CLASS = 64;
inline constexpr std::uint8_t LITERAL_CLASS = 128;
inline constexpr std::uint16_t LITERAL_COPY_DISTANCE = 1024;
static_assert(LITERAL_COPY_DISTANCE <= 1 << (6 + DICTIONARY_CODE_MIN));

constexpr DistanceClasses BuildDistanceClasses(unsigned dictionaryCode) {
    DistanceClasses classes{};
    for (unsigned s = 0; s < dcl::DISTANCE_SYMBOLS; ++s) {
        classes[s] = {static_cast<std::uint16_t>((s << dictionaryCode) + 1),
                      static_cast<std::uint16_t>(LowBits(dictionaryCode))};
        classes[SHORT_MATCH_CLASS + s] = {
            static_cast<std::uint16_t>((s << dcl::SHORT_MATCH_DISTANCE_BITS) + 1),
            static_cast<std::uint16_t>(LowBits(dcl::SHORT_MATCH_DISTANCE_BITS))};
    }
    classes[LITERAL_CLASS] = {LITERAL_COPY_DISTANCE, 0};
    return classes;
}

/// Indexed by the dictionary code 4, 5, 6 less 4.
inline constexpr std::array<DistanceClasses, 3> DISTANCE_CLASSES = {
    BuildDistanceClasses(4), BuildDistanceClasses(5), BuildDistanceClasses(6)};

using SymbolTable = std::array<SymbolEntry, 1u << SYMBOL_TABLE_BITS>;

/// The second literal of an entry: its flag bit follows the first literal's eight bits.
inline constexpr unsigned SECOND_FLAG_BIT = LITERAL_SYMBOL_BITS;
static_assert(SECOND_FLAG_BIT < SYMBOL_TABLE_BITS);

constexpr SymbolTable BuildSymbolTable(unsigned dictionaryCode) {
    SymbolTable table{};
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        if ((index & 1) == 0) {
            const bool two = ((index >> SECOND_FLAG_BIT) & 1) == 0;
            const auto used = static_cast<std::uint8_t>((two ? 2 : 1) * LITERAL_SYMBOL_BITS);
            table[index] = {used, used, static_cast<std::uint8_t>(two ? 2 : 1), LITERAL_CLASS};
            continue;
        }
        const ShortLengthEntry len = SHORT_LENGTH_TABLE[index & LowBits(SHORT_LENGTH_INDEX_BITS)];
        if (len.length == 0) {
            continue;
        }
        const DistanceEntry dist =
            DISTANCE_TABLE[(index >> len.bits) & LowBits(DISTANCE_TABLE_BITS)];
        const unsigned codeBits = len.bits + dist.codeBits;
        if (codeBits > SYMBOL_TABLE_BITS) {
            continue;
        }
        const bool shortMatch = len.length == EXPLODE_MIN_MATCH;
        const unsigned k = shortMatch ? dcl::SHORT_MATCH_DISTANCE_BITS : dictionaryCode;
        table[index] = {
            static_cast<std::uint8_t>(codeBits + k), static_cast<std::uint8_t>(codeBits),
            static_cast<std::uint8_t>(len.length),
            static_cast<std::uint8_t>((shortMatch ? SHORT_MATCH_CLASS : 0) + dist.symbol)};
    }
    return table;
}

/// Indexed by the dictionary code 4, 5, 6 less 4.
inline constexpr std::array<SymbolTable, 3> SYMBOL_TABLES = {
    BuildSymbolTable(4), BuildSymbolTable(5), BuildSymbolTable(6)};

} // namespace explode
