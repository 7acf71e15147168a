// DCL explode: the block header, the driver that alternates the fast loop with the careful
// decoder as input and output run short, and whole-stream decoding.
#include "engine/Explode.h"

#include "engine/ExplodeCopy.h"
#include "engine/ExplodeFast.h"

#include <algorithm>
#include <memory>
#include <optional>

using namespace explode;

namespace {

/// Header byte 1: the literal mode.
constexpr int LITERALS_FIXED = 0;
constexpr int LITERALS_CODED = 1;
/// Header byte 2 gives a window of 1 << (WINDOW_SHIFT + code) bytes.
constexpr int WINDOW_SHIFT = 6;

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
    // Every enumerator returns inside the switch, so this is reached just for a value outside the
    // enumeration. With no default label, a compiler can warn when a new enumerator lacks its
    // text.
    return "unknown result";
}

// headerResult starts as EndOfStream, which stands for an accepted header. Each rejection
// overwrites it and returns early, leaving windowSize at 0.
tcExplodeDecoder::tcExplodeDecoder(tcBitstream* bits)
    : reader(bits), headerResult(ExplodeResult::EndOfStream), dictionaryCode(0), windowSize(0),
      pendingLength(0), pendingDistance(0) {
    // A missing byte comes back negative, matches neither literal mode, and so ends as BadHeader.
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
    // The test uses the full value from Get, not the masked byte, so the negative answer for a
    // missing byte is rejected too.
    if (code < DICTIONARY_CODE_MIN || code > DICTIONARY_CODE_MAX) {
        std::printf("Error: Bad second header byte.\n");
        headerResult = ExplodeResult::BadDictionary;
        return;
    }
    // Code 4 gives 1 << 10 = 1024 bytes, code 6 gives 1 << 12 = 4096.
    windowSize = 1 << (WINDOW_SHIFT + code);
}

ExplodeResult tcExplodeDecoder::DecodeBlock(std::uint8_t* output, std::size_t& count,
                                            std::size_t limit) {
    count = 0;
    if (IsHeaderFailure(headerResult)) {
        return headerResult;
    }
    const ExplodeResult result = Decode(output, count, limit);
    pendingLength = 0; // the rest of a match cut off by the limit is dropped
    // Gives back the bytes read ahead, so that the caller finds the stream just behind this block.
    reader->Sync();
    return result;
}

// Works in rounds: the fast loops run while input and output have plenty of room, then the reader
// is refilled, and the careful decoder takes over where room is short. count and limit are both
// offsets from output, not lengths from the current position.
ExplodeResult tcExplodeDecoder::Decode(std::uint8_t* output, std::size_t& count,
                                       std::size_t limit) {
    std::uint8_t* out = output + count;
    std::uint8_t* const stop = output + limit;
    // Finishes the match that the previous call had to cut. The stored distance counts from 0, so
    // 1 is added: distance 0 repeats the byte just before out.
    if (pendingLength > 0) {
        const std::size_t take =
            std::min(static_cast<std::size_t>(pendingLength), static_cast<std::size_t>(stop - out));
        out = CopyMatchChecked(out, output, static_cast<std::size_t>(pendingDistance) + 1, take,
                               stop);
        pendingLength -= static_cast<int>(take);
    }
    count = static_cast<std::size_t>(out - output);
    // Tested before any bit is requested, so a limit of 0 leaves the stream where it was.
    if (out >= stop) {
        return ExplodeResult::LimitReached;
    }
    // A chunk size of 1 marks a stream that cannot seek. The code below reads ahead and could not
    // give the surplus back, so such a stream takes the exact path.
    if (reader->chunkSize == 1) {
        return DecodeExact(output, count, limit);
    }
    // Beyond fastStop a symbol's output is checked against the limit.
    std::uint8_t* const fastStop = limit - count > FAST_OUTPUT_ROOM ? stop - FAST_OUTPUT_ROOM : out;
    tcBitstream& in = *reader;
    for (;;) {
        // The fast loops work on a copy of the reader's state. It must be stored back before
        // ReadChunk, Fill or DecodeCarefully, which use the reader itself.
        FastCursor cursor{in.bitBuffer, in.bitCount, in.next, out};
        bool ended = false;
        // Until a whole window lies behind the output, a match may reach before its start.
        if (cursor.out - output < windowSize) {
            ended = DecodeFastNearStart(cursor, in.limit,
                                        std::min<std::uint8_t*>(fastStop, output + windowSize),
                                        output, dictionaryCode);
        }
        if (!ended) {
            ended = DecodeFastInWindow(cursor, in.limit, fastStop, dictionaryCode);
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
        // True when input is still short after the refill, or output is too near the limit for the
        // fast loops. Otherwise the next round goes straight back to them.
        if (static_cast<std::size_t>(in.limit - in.next) < FAST_INPUT_MIN || out >= fastStop) {
            const std::optional<ExplodeResult> end = DecodeCarefully(output, out, stop, have);
            count = static_cast<std::size_t>(out - output);
            // An empty answer means that decoding goes on with another round.
            if (end) {
                return *end;
            }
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
    constexpr std::size_t CHUNK = std::size_t{256} * 1024;
    // make_unique zeroes the array, which supplies the window of zeros.
    const auto buffer = std::make_unique<std::uint8_t[]>(HISTORY + CHUNK);
    std::size_t count = HISTORY;
    for (;;) {
        // Starting at count 4096 puts a full window behind the first byte, so Decode skips its
        // near-start loop here.
        const ExplodeResult result = decoder.Decode(buffer.get(), count, HISTORY + CHUNK);
        const std::size_t produced = count - HISTORY;
        if (std::fwrite(buffer.get() + HISTORY, 1, produced, output) != produced) {
            reader.Sync();
            return ExplodeResult::OutputWriteFailed;
        }
        bytesWritten += produced;
        // LimitReached just means that the chunk is full; any other result ends the stream. If the
        // data ends exactly with a chunk, one more round produces 0 bytes and finds the end.
        if (result != ExplodeResult::LimitReached) {
            reader.Sync();
            return result;
        }
        // The chunk is full here, so count is 266240 and bytes 262144 to 266239 move to the front.
        // Later matches can then reach back across the chunk border.
        std::memmove(buffer.get(), buffer.get() + count - HISTORY, HISTORY);
        count = HISTORY;
    }
}
