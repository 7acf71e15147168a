// Match copies of the explode decoder: the wide copy of the fast loop and the checked copy near
// a block's edges (private to the engine).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace explode {

/// Bytes a wide copy may write past the end of its match (or of one literal).
inline constexpr std::size_t COPY_OVERSHOOT = 32;

/// Writes 32 bytes from src to out in two halves, the second read after the first is written,
/// so that a match from at least 16 bytes back repeats its first bytes as the format wants.
inline void Copy32(std::uint8_t* out, const std::uint8_t* src) {
    std::memcpy(out, src, 16);
    std::memcpy(out + 16, src + 16, 16);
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

} // namespace explode
