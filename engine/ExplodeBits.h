// Bit helpers shared by the explode decoder's parts (private to the engine).
#pragma once

#include <cstdint>
#include <cstring>

namespace explode {

/// A mask of the n low bits, 0 <= n <= 63.
constexpr std::uint64_t LowBits(unsigned n) {
    return (std::uint64_t{1} << n) - 1;
}

/// Eight bytes from p as one word, the first byte in the low bits: the stream's bit order, since
/// its least significant bit comes first. p may be unaligned.
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // every machine we build for is little-endian
}

} // namespace explode
