// DCL implode: our own encoder for the fixed-literal streams that the explode decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

/// True for the dictionary sizes a stream may use: 1024, 2048 and 4096.
constexpr bool IsImplodeDictionarySize(int dictionarySize) {
    return dictionarySize == 1024 || dictionarySize == 2048 || dictionarySize == 4096;
}

/// ImplodeThreads never answers more.
constexpr int IMPLODE_MAX_THREADS = 8;

/// The threads ImplodeBuffer and ImplodeStream use unless told otherwise: the processors this
/// process may run on, at most IMPLODE_MAX_THREADS.
int ImplodeThreads();

/// Compresses data into one complete stream: the header (fixed literals, the dictionary code of
/// dictionarySize), the symbols, the end-of-stream code, and zero bits up to the byte boundary.
/// Empty data gives the 4-byte stream of the end-of-stream code alone. Matches never reach before
/// data's first byte, so each stream decodes on its own (one archive block). The parse is
/// optimal for the format's code lengths over the nearest match of every length in the window
/// (lengths two to four from lookups by prefix, longer ones through binary trees), except that a
/// match of 40 bytes or more is taken whole.
/// Data is encoded in pieces of 256 KiB, on up to `threads` threads side by side; the stream is
/// the same whatever their number. dictionarySize must satisfy IsImplodeDictionarySize
/// (asserted).
std::vector<std::uint8_t> ImplodeBuffer(std::span<const std::uint8_t> data, int dictionarySize,
                                        int threads = ImplodeThreads());

/// Compresses everything left in input into one stream written to output, reading in bounded
/// chunks (any input size, memory independent of it). Answers false when input cannot be read or
/// output cannot take the bytes; what was written stays. bytesRead and bytesWritten receive the
/// counts. dictionarySize and threads as for ImplodeBuffer, whose stream it writes.
bool ImplodeStream(std::FILE* input, std::FILE* output, int dictionarySize,
                   std::uint64_t& bytesRead, std::uint64_t& bytesWritten,
                   int threads = ImplodeThreads());
