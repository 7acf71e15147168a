// The explode decoder's bit reader: a file stream read ahead in chunks, handed out bit by bit.
#include "engine/Explode.h"

#include "engine/ExplodeBits.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

using explode::LowBits;

namespace {

constexpr std::uint32_t MAX_GET_BITS = 31;
/// A request of at most 31 bits takes at most five bytes; more rounds mean a broken reader.
constexpr int MAX_GET_ROUNDS = 10;
constexpr std::int32_t GET_END_OF_STREAM = INT32_MIN;

/// An impossible state of the reader: the message on standard output, where the format's tools
/// print it, and on standard error, then the process aborts.
[[noreturn]] void FailAssertion(const char* message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::fputs(message, stderr);
    assert(!"tcBitstream invariant broken");
    std::abort();
}

} // namespace

tcBitstream::tcBitstream(std::FILE* stream)
    : source(stream), bitBuffer(0), bitCount(0), next(nullptr), limit(nullptr),
      chunkSize(std::ftell(stream) >= 0 ? FIRST_CHUNK_SIZE : 1), endOfSource(false) {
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
    if (chunkSize > 1) {
        chunkSize = READ_AHEAD_SIZE; // the block goes on past its first read: read it in bulk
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
