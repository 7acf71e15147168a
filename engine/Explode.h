// DCL explode: decodes one fixed-literal implode stream from a file stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

/// Format notes (DCL implode, the fixed-literal mode our archives use):
/// - Two header bytes: the literal mode (0 = fixed 8-bit literals, 1 = coded literals, which we
///   refuse) and the dictionary code d (4, 5, 6), giving a window of 1 << (6 + d) bytes.
/// - Then a bit stream, least significant bit of each byte first: a flag bit 0 and eight literal
///   bits, or a flag bit 1, a length code and a distance code. Length 519 ends the stream.
/// - Huffman codes are sent with every bit inverted and their most significant bit first; extra
///   bits that follow a code are sent least significant bit first.

/// Shortest and longest match a stream can express, and the length value that ends the stream.
inline constexpr int EXPLODE_MIN_MATCH = 2;
inline constexpr int EXPLODE_MAX_MATCH = 518;
inline constexpr int EXPLODE_END_OF_STREAM = 519;

/// The largest window (dictionary code 6).
inline constexpr int EXPLODE_MAX_WINDOW = 4096;

/// The buffer and limit the archive extractor hands to every block.
inline constexpr std::size_t EXPLODE_BLOCK_LIMIT = 1048576;

/// The format's code tables, shared by the decoder and our encoder.
namespace dcl {

/// Length symbols 0 to 15: base length, extra bits after the code, code length in bits.
inline constexpr std::array<int, 16> LENGTH_BASE = {3,  2,  4,  5,  6,  7,  8,   9,
                                                    10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<int, 16> LENGTH_EXTRA_BITS = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr std::array<int, 16> LENGTH_CODE_BITS = {2, 3, 3, 3, 4, 4, 4, 5,
                                                         5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr int LENGTH_SYMBOLS = 16;

/// Distance symbols 0 to 63 (the high bits of the distance): code length in bits.
inline constexpr int DISTANCE_SYMBOLS = 64;
constexpr int DistanceCodeBits(int symbol) {
    return symbol == 0    ? 2
           : symbol <= 2  ? 4
           : symbol <= 6  ? 5
           : symbol <= 21 ? 6
           : symbol <= 47 ? 7
                          : 8;
}

/// Low distance bits after the distance code: 2 for a match of length 2, else the dictionary code.
inline constexpr int SHORT_MATCH_DISTANCE_BITS = 2;

/// Canonical codes for the given code lengths (shorter codes first, then by symbol), each as it
/// appears in the stream: inverted, most significant bit first, so bit i of the answer is the
/// i-th bit taken from the stream.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> StreamCodes(const std::array<int, N>& bits) {
    std::array<std::uint32_t, N> codes{};
    std::uint32_t next = 0;
    int length = 0;
    for (int wanted = 1; wanted <= 8; ++wanted) {
        for (std::size_t s = 0; s < N; ++s) {
            if (bits[s] != wanted) {
                continue;
            }
            next <<= (wanted - length);
            length = wanted;
            std::uint32_t inverted = ~next & ((1u << wanted) - 1);
            std::uint32_t reversed = 0;
            for (int i = 0; i < wanted; ++i) {
                reversed |= ((inverted >> (wanted - 1 - i)) & 1u) << i;
            }
            codes[s] = reversed;
            ++next;
        }
    }
    return codes;
}

constexpr std::array<int, DISTANCE_SYMBOLS> DistanceCodeBitsTable() {
    std::array<int, DISTANCE_SYMBOLS> bits{};
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s) {
        bits[static_cast<std::size_t>(s)] = DistanceCodeBits(s);
    }
    return bits;
}

inline constexpr auto LENGTH_STREAM_CODES = StreamCodes(LENGTH_CODE_BITS);
inline constexpr auto DISTANCE_CODE_BITS = DistanceCodeBitsTable();
inline constexpr auto DISTANCE_STREAM_CODES = StreamCodes(DISTANCE_CODE_BITS);

} // namespace dcl

/// How a call to DecodeBlock (or ExplodeStream) ended. The first four mean the block decoded
/// (its bytes are valid); the header failures mean nothing was decoded.
enum class ExplodeResult : std::uint8_t {
    EndOfStream,         ///< the end-of-stream code was read
    EndOfInput,          ///< the stream ended where a symbol begins (not an error)
    EndInsideSymbol,     ///< the stream ended inside a literal, length or distance; the partial
                         ///< symbol produced nothing; the bytes before it are valid
    LimitReached,        ///< the output reached the limit; the stream stands inside the block
    UnsupportedLiterals, ///< header byte 1 is 1 (coded literals)
    BadHeader,           ///< header byte 1 is neither 0 nor 1, or missing
    BadDictionary,       ///< header byte 2 is not 4, 5 or 6, or missing
    OutputWriteFailed,   ///< ExplodeStream only: the output stream took fewer bytes than given
};

/// True for the three results that mean the block header was rejected.
constexpr bool IsHeaderFailure(ExplodeResult result) {
    return result == ExplodeResult::UnsupportedLiterals || result == ExplodeResult::BadHeader ||
           result == ExplodeResult::BadDictionary;
}

/// A short English text naming the result ("block header is damaged: ..."), for error messages.
const char* DescribeExplodeResult(ExplodeResult result);

/// Hands out the bits of a file stream, least significant bit first.
///
/// The stream is read ahead in large chunks, never a byte at a time, but the reader behaves as if
/// it read one byte whenever it needed a bit and had none: after Sync() (called by
/// tcExplodeDecoder::DecodeBlock and by the destructor) the stream stands just behind the last
/// byte from which a bit was taken, and the unused high bits of that byte are lost with the
/// reader. A stream that cannot seek (a pipe) is read one byte at a time instead, so the position
/// is exact there too. The stream is borrowed, never closed; no one else may read it while the
/// reader lives. The object holds its 64 KiB read-ahead buffer inline; the first read asks for
/// 16 KiB only, so that a short block costs no more than it did with a 16 KiB buffer.
class tcBitstream {
public:
    /// Reads nothing until the first bit is asked for.
    explicit tcBitstream(std::FILE* source);
    /// Leaves the stream at the logical position (see Sync).
    ~tcBitstream();
    tcBitstream(const tcBitstream&) = delete;
    tcBitstream& operator=(const tcBitstream&) = delete;

    /// The next n bits (0 <= n <= 31), the first bit taken becoming bit 0. When the stream ends
    /// first, answers the bits that were there with the sign bit set (a negative value); the bits
    /// are consumed. Asking for more than 31 bits is a programming error: it prints
    /// "Error: tcBitstream Get() count exceeded 31 bits." and aborts.
    std::int32_t Get(std::uint32_t n);

    /// Moves the stream back to the logical position: just behind the last byte from which a bit
    /// was taken. Reading may go on afterwards.
    void Sync();

private:
    friend class tcExplodeDecoder;

    /// Room ahead for a 64-bit load past the last byte read.
    static constexpr std::size_t READ_AHEAD_SIZE = 65536;
    static constexpr std::size_t FIRST_CHUNK_SIZE = 16384;
    static constexpr std::size_t LOAD_SLACK = 8;

    /// Tops the bit buffer up to 49 to 56 bits where the stream still has them; answers the
    /// number of bits held (fewer only at the end of the stream).
    unsigned Fill();
    /// Reads the next chunk into the read-ahead buffer; false at the end of the stream.
    bool ReadChunk();

    std::FILE* source;         ///< borrowed; its position runs ahead of the bits until Sync
    std::uint64_t bitBuffer;   ///< bits not yet handed out, the next one in bit 0
    unsigned bitCount;         ///< valid bits in bitBuffer, 0 to 63
    const std::uint8_t* next;  ///< next unread byte of the read-ahead buffer
    const std::uint8_t* limit; ///< end of the bytes read into the read-ahead buffer
    std::size_t chunkSize;     ///< bytes asked of the next read: FIRST_CHUNK_SIZE, then the
                               ///< buffer; always 1 for a pipe
    bool endOfSource;          ///< the stream has answered no more bytes
    std::array<std::uint8_t, READ_AHEAD_SIZE + LOAD_SLACK> readAhead; ///< bytes read ahead
};

/// One decoded symbol.
struct ExplodeSymbol {
    enum class Kind : std::uint8_t {
        Literal,        ///< one byte
        Match,          ///< copy of earlier output
        EndOfStream,    ///< length code 519
        EndOfInput,     ///< the stream ended where the symbol begins
        EndInsideSymbol ///< the stream ended inside the symbol
    };
    Kind kind;
    std::uint8_t literal; ///< Literal: the byte
    int length;           ///< Match: 2 to 518
    int distance;         ///< Match: 0 to windowSize - 1; the copy starts distance + 1 back
};

/// Decodes one block: reads and checks the header on construction, then DecodeBlock once.
///
/// Every header prints "Literal setting: %d\n" with the first header byte on standard output
/// (-2147483648 when the stream has no byte left, as Get answers then). A
/// rejected header prints one of "Error: Variable-length literals are not supported.\n",
/// "Error: Bad header.\n" or "Error: Bad second header byte.\n" there too and is reported to the
/// caller through HeaderResult() and DecodeBlock's result; it never ends the process.
///
/// The output buffer is the window: a match copies from the bytes already produced. A match that
/// reaches back before the block's first byte reads zero bytes for the positions before it (as if
/// the window started zero-filled); such a block is not rejected, and nothing is ever read
/// outside the output buffer. No allocation: the decoder holds no buffer of its own.
class tcExplodeDecoder {
public:
    /// Reads the two header bytes from reader (borrowed; it must outlive the decoder).
    explicit tcExplodeDecoder(tcBitstream* reader);

    /// EndOfStream when the header was accepted, else the header failure.
    ExplodeResult HeaderResult() const { return headerResult; }

    /// Decodes the rest of the block into output[0, limit): stops at the end-of-stream code, at
    /// the end of the input, or with exactly limit bytes (the rest of a match is dropped and the
    /// stream stands inside the block). count receives the bytes produced. Afterwards the stream
    /// stands behind the last byte from which a bit was taken. With a rejected header it produces
    /// nothing and answers the header failure. A limit of 0 reads nothing. Bytes of output past
    /// count (up to limit) may be overwritten with scratch.
    ExplodeResult DecodeBlock(std::uint8_t* output, std::size_t& count, std::size_t limit);

    /// The steps of DecodeBlock, one symbol at a time, for callers that inspect the stream.
    ExplodeSymbol ReadSymbol();
    /// The next length code and its extra bits: 2 to 519, or -1 when the stream ends inside it.
    int DecodeLength();
    /// The next distance code and k low bits: (symbol << k) | bits, or -1 when the stream ends
    /// inside it.
    int DecodeDistance(int k);

    int WindowSize() const { return windowSize; }
    std::uint8_t DictionaryCode() const { return dictionaryCode; }

private:
    /// Decodes from output[count] on; output[0, count) is earlier output that matches may copy
    /// from (positions before output[0] read as zero). Resumes a match that a limit cut off.
    ExplodeResult Decode(std::uint8_t* output, std::size_t& count, std::size_t limit);
    /// One symbol decoded with its bits counted; nothing when decoding goes on.
    std::optional<ExplodeResult> DecodeCarefully(std::uint8_t* output, std::uint8_t*& out,
                                                 std::uint8_t* stop, unsigned have);
    /// Decode through ReadSymbol, for a stream that cannot be read ahead.
    ExplodeResult DecodeExact(std::uint8_t* output, std::size_t& count, std::size_t limit);
    ExplodeResult DecodeSymbols(std::uint8_t* output, std::uint8_t*& out, std::uint8_t* stop);
    friend ExplodeResult ExplodeStream(std::FILE* input, std::FILE* output,
                                       std::uint64_t& bytesWritten);

    tcBitstream* reader;         ///< borrowed
    ExplodeResult headerResult;  ///< EndOfStream, or why the header was rejected
    std::uint8_t dictionaryCode; ///< header byte 2: 4, 5 or 6
    int windowSize;              ///< 1024, 2048 or 4096
    int pendingLength;           ///< bytes of a match cut off by a limit (ExplodeStream resumes)
    int pendingDistance;         ///< distance of that match
};

/// Decodes one whole stream from input (at its current position) to output, with no size limit:
/// the header, then every symbol up to the end-of-stream code or the end of the input. Prints the
/// header messages like tcExplodeDecoder. bytesWritten receives the bytes written. Answers
/// EndOfStream, EndOfInput or EndInsideSymbol on success, a header failure, or OutputWriteFailed.
/// Afterwards input stands behind the last byte from which a bit was taken.
ExplodeResult ExplodeStream(std::FILE* input, std::FILE* output, std::uint64_t& bytesWritten);
