// Helpers for the explode and implode tests: streams in temporary files, decoding with position.
#pragma once

#include "engine/Explode.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dcltest {

using Bytes = std::vector<std::uint8_t>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// A temporary binary file holding bytes, positioned at its start.
inline File TempFileWith(const Bytes& bytes) {
    File f(std::tmpfile());
    if (f && !bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    }
    if (f) {
        std::rewind(f.get());
    }
    return f;
}

struct Decoded {
    ExplodeResult result;
    Bytes bytes;
    long position; ///< stream position after the decoder and its reader are gone
};

/// Decodes one block at offset start of file the way the archive extractor does: a fresh reader
/// and decoder, DecodeBlock once, both destroyed.
inline Decoded DecodeAt(std::FILE* file, long start, std::size_t limit = EXPLODE_BLOCK_LIMIT) {
    std::fseek(file, start, SEEK_SET);
    Decoded d{ExplodeResult::EndOfStream, Bytes(limit), 0};
    std::size_t count = 0;
    {
        tcBitstream reader(file);
        tcExplodeDecoder decoder(&reader);
        d.result = decoder.DecodeBlock(d.bytes.data(), count, limit);
    }
    d.bytes.resize(count);
    d.position = std::ftell(file);
    return d;
}

inline Decoded Decode(const Bytes& stream, std::size_t limit = EXPLODE_BLOCK_LIMIT) {
    File f = TempFileWith(stream);
    return DecodeAt(f.get(), 0, limit);
}

inline Bytes BytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

/// Writes a stream symbol by symbol, for inputs no encoder would make.
class BitPacker {
public:
    explicit BitPacker(int dictionaryCode = 4) : code(dictionaryCode) {
        Put(0, 8);
        Put(static_cast<std::uint32_t>(dictionaryCode), 8);
    }
    BitPacker& Put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++bits) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bits % 8));
        }
        return *this;
    }
    BitPacker& Literal(std::uint8_t byte) { return Put(0, 1).Put(byte, 8); }
    BitPacker& Length(int length) {
        for (std::size_t s = 0; s < dcl::LENGTH_SYMBOLS; ++s) {
            const int base = dcl::LENGTH_BASE[s];
            if (length >= base && length < base + (1 << dcl::LENGTH_EXTRA_BITS[s])) {
                Put(1, 1);
                Put(dcl::LENGTH_STREAM_CODES[s], dcl::LENGTH_CODE_BITS[s]);
                return Put(static_cast<std::uint32_t>(length - base), dcl::LENGTH_EXTRA_BITS[s]);
            }
        }
        return *this;
    }
    /// A match copying length bytes from distance + 1 back.
    BitPacker& Match(int length, int distance) {
        Length(length);
        const int k = length == 2 ? 2 : code;
        const auto symbol = static_cast<std::size_t>(distance >> k);
        Put(dcl::DISTANCE_STREAM_CODES[symbol], dcl::DISTANCE_CODE_BITS[symbol]);
        return Put(static_cast<std::uint32_t>(distance) & ((1u << k) - 1), k);
    }
    BitPacker& End() { return Length(EXPLODE_END_OF_STREAM); }
    std::size_t BitCount() const { return bits; }
    Bytes Done() const { return bytes; }

private:
    int code;
    std::size_t bits = 0;
    Bytes bytes;
};

} // namespace dcltest
