// Windows icon files turned into PNG images: the icon directory, its bitmaps, a PNG writer.
#include "platform/posix/icon_png.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace icon {
namespace {

// Format notes. All integers of an icon file and of its bitmaps are little-endian; PNG's are
// big-endian. The file opens with ICONDIR (reserved 0, type 1, entry count), then one 16-byte
// ICONDIRENTRY per image: width, height, colour count, reserved (a byte each; 0 means 256), planes,
// bits per pixel (words; hints only), the image's byte count and its offset in the file (dwords).
// An image is either a whole PNG file or a DIB: BITMAPINFOHEADER, the palette (4 bytes B G R x per
// colour), the XOR bitmap (the colours) and the AND bitmap (1 bit per pixel, 1 = transparent),
// both bottom-up with rows padded to 32 bits; the header's height counts both bitmaps.
constexpr std::size_t ICONDIR_BYTES = 6;
constexpr std::size_t ENTRY_BYTES = 16;
constexpr unsigned ICON_TYPE = 1;
constexpr std::size_t ENTRY_IMAGE_BYTES = 8; // offsets inside an ICONDIRENTRY
constexpr std::size_t ENTRY_IMAGE_OFFSET = 12;

constexpr std::uint32_t DIB_HEADER_MIN = 40; // BITMAPINFOHEADER; later versions only add fields
constexpr std::size_t DIB_WIDTH = 4;         // offsets inside the header
constexpr std::size_t DIB_HEIGHT = 8;
constexpr std::size_t DIB_BIT_COUNT = 14;
constexpr std::size_t DIB_COMPRESSION = 16;
constexpr std::size_t DIB_COLORS_USED = 32;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint64_t PALETTE_ENTRY_BYTES = 4;

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1A\n", 8};
constexpr std::size_t CHUNK_OVERHEAD = 12; // length, type, CRC
constexpr std::uint32_t IHDR_BYTES = 13;
constexpr unsigned PNG_BIT_DEPTH = 8;
constexpr unsigned PNG_COLOR_RGBA = 6;
constexpr int PNG_RGBA_BITS = 32; // how a PNG entry ranks against bitmaps of the same edge

constexpr unsigned char ZLIB_CMF = 0x78; // deflate, 32 KiB window
constexpr unsigned char ZLIB_FLG = 0x01; // no dictionary, (CMF * 256 + FLG) % 31 == 0
constexpr std::size_t STORED_BLOCK_MAX = 65535;
constexpr std::uint32_t ADLER_MOD = 65521;

/// CRC-32 of PNG and zlib (reflected polynomial 0xEDB88320), one entry per byte value.
constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}();

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
    crc = ~crc;
    for (char ch : bytes) {
        crc = CRC_TABLE[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t Adler32(std::string_view bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char ch : bytes) {
        a = (a + static_cast<unsigned char>(ch)) % ADLER_MOD;
        b = (b + a) % ADLER_MOD;
    }
    return b << 16 | a;
}

unsigned Byte(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

unsigned Le16(std::string_view bytes, std::size_t at) {
    return Byte(bytes, at) | Byte(bytes, at + 1) << 8;
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return Le16(bytes, at) | static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

std::uint32_t Be32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Byte(bytes, at)) << 24 | Byte(bytes, at + 1) << 16 |
           Byte(bytes, at + 2) << 8 | Byte(bytes, at + 3);
}

void PutBe32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(v >> shift & 0xFF));
    }
}

/// One decoded entry, before the choice between entries of the same edge.
struct tcCandidate {
    int edge = 0;          ///< 0 for an image that is not square
    int bitsPerPixel = 0;  ///< the bitmap's depth, PNG_RGBA_BITS for a PNG
    std::size_t bytes = 0; ///< the entry's bytes in the file
    std::string png;       ///< the image as a PNG file
};

/// Straight RGBA pixels, top row first.
struct tcPixels {
    int width = 0;
    int height = 0;
    std::string rgba;
};

void PutChunk(std::string& out, std::string_view type, std::string_view data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    PutBe32(out, Crc32(std::string_view(out).substr(typeAt)));
}

/// The image data as a zlib stream of stored deflate blocks: nothing to compress with, and any
/// PNG reader inflates it.
std::string StoredZlib(std::string_view raw) {
    std::string out{static_cast<char>(ZLIB_CMF), static_cast<char>(ZLIB_FLG)};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(raw.size() - at, STORED_BLOCK_MAX);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0); // BFINAL, BTYPE 00 (stored), padded to the byte
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>(~length >> 8 & 0xFF));
        out.append(raw.substr(at, length));
        at += length;
    } while (at < raw.size());
    PutBe32(out, Adler32(raw));
    return out;
}

std::string EncodePng(const tcPixels& image) {
    std::string header;
    PutBe32(header, static_cast<std::uint32_t>(image.width));
    PutBe32(header, static_cast<std::uint32_t>(image.height));
    header += {static_cast<char>(PNG_BIT_DEPTH), static_cast<char>(PNG_COLOR_RGBA), 0, 0, 0};

    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // filter type None
        raw.append(image.rgba, static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }

    std::string png(PNG_SIGNATURE);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

/// An embedded PNG: its chunks must lie inside the entry with correct CRCs, the first an IHDR of an
/// edge 1 to MAX_EDGE, up to an IEND; bytes after the IEND are dropped.
std::optional<tcCandidate> ReadPngEntry(std::string_view data) {
    std::size_t at = PNG_SIGNATURE.size();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    while (data.size() - at >= CHUNK_OVERHEAD) {
        const std::uint32_t length = Be32(data, at);
        if (length > data.size() - at - CHUNK_OVERHEAD) {
            return std::nullopt;
        }
        const std::string_view type = data.substr(at + 4, 4);
        const std::string_view typeAndData = data.substr(at + 4, 4 + length);
        if (Crc32(typeAndData) != Be32(data, at + 8 + length)) {
            return std::nullopt;
        }
        const bool first = at == PNG_SIGNATURE.size();
        if (first != (type == "IHDR") || (first && length != IHDR_BYTES)) {
            return std::nullopt;
        }
        if (first) {
            width = Be32(data, at + 8);
            height = Be32(data, at + 12);
            if (width < 1 || width > MAX_EDGE || height < 1 || height > MAX_EDGE) {
                return std::nullopt;
            }
        }
        at += CHUNK_OVERHEAD + length;
        if (type == "IEND") {
            tcCandidate c;
            c.edge = width == height ? static_cast<int>(width) : 0;
            c.bitsPerPixel = PNG_RGBA_BITS;
            c.png = std::string(data.substr(0, at));
            return c;
        }
    }
    return std::nullopt;
}

/// Where a DIB's parts lie inside its entry.
struct tcDibLayout {
    int width = 0;
    int height = 0; ///< of the image, half the header's
    unsigned bitsPerPixel = 0;
    std::size_t paletteAt = 0;
    std::uint32_t colors = 0; ///< palette entries
    std::size_t xorAt = 0;
    std::size_t xorStride = 0;
    std::size_t andAt = 0;
    std::size_t andStride = 0;
};

bool IsSupportedDepth(unsigned bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

std::optional<tcDibLayout> ReadDibLayout(std::string_view data) {
    if (data.size() < DIB_HEADER_MIN) {
        return std::nullopt;
    }
    const std::uint32_t headerBytes = Le32(data, 0);
    const auto width = static_cast<std::int32_t>(Le32(data, DIB_WIDTH));
    const auto bothHeights = static_cast<std::int32_t>(Le32(data, DIB_HEIGHT));
    tcDibLayout d;
    d.bitsPerPixel = Le16(data, DIB_BIT_COUNT);
    d.colors = Le32(data, DIB_COLORS_USED);
    // A negative (top-down) height is not used by icons; an odd one has no room for the mask.
    if (headerBytes < DIB_HEADER_MIN || headerBytes > data.size() || width < 1 ||
        width > MAX_EDGE || bothHeights < 2 || bothHeights > 2 * MAX_EDGE || bothHeights % 2 != 0 ||
        !IsSupportedDepth(d.bitsPerPixel) || Le32(data, DIB_COMPRESSION) != BI_RGB) {
        return std::nullopt;
    }
    if (d.bitsPerPixel <= 8) {
        const std::uint32_t full = 1U << d.bitsPerPixel;
        if (d.colors > full) {
            return std::nullopt;
        }
        d.colors = d.colors == 0 ? full : d.colors;
    }
    d.width = width;
    d.height = bothHeights / 2;
    d.xorStride = (static_cast<std::size_t>(d.width) * d.bitsPerPixel + 31) / 32 * 4;
    d.andStride = (static_cast<std::size_t>(d.width) + 31) / 32 * 4;
    // 64-bit sums: a colour count read from the file may be anything up to 2^32 - 1.
    const std::uint64_t paletteAt = headerBytes;
    const std::uint64_t xorAt = paletteAt + std::uint64_t{d.colors} * PALETTE_ENTRY_BYTES;
    const std::uint64_t andAt = xorAt + std::uint64_t{d.xorStride} * d.height;
    const std::uint64_t end = andAt + std::uint64_t{d.andStride} * d.height;
    if (end > data.size()) {
        return std::nullopt;
    }
    d.paletteAt = paletteAt;
    d.xorAt = static_cast<std::size_t>(xorAt);
    d.andAt = static_cast<std::size_t>(andAt);
    return d;
}

/// One pixel of the XOR bitmap as B G R A (A as stored: meaningful at 32 bits only); false for a
/// palette index past the palette.
bool ReadDibPixel(std::string_view data, const tcDibLayout& d, std::size_t row, int x,
                  std::array<unsigned, 4>& bgra) {
    const std::size_t rowAt = d.xorAt + row * d.xorStride;
    const auto ux = static_cast<std::size_t>(x);
    if (d.bitsPerPixel >= 24) {
        const std::size_t at = rowAt + ux * (d.bitsPerPixel / 8);
        bgra = {Byte(data, at), Byte(data, at + 1), Byte(data, at + 2),
                d.bitsPerPixel == 32 ? Byte(data, at + 3) : 0};
        return true;
    }
    // Indices are packed most significant bits first.
    const std::size_t bitAt = ux * d.bitsPerPixel;
    const unsigned shift = 8 - d.bitsPerPixel - static_cast<unsigned>(bitAt % 8);
    const unsigned index = Byte(data, rowAt + bitAt / 8) >> shift & ((1U << d.bitsPerPixel) - 1);
    if (index >= d.colors) {
        return false;
    }
    const std::size_t at = d.paletteAt + index * PALETTE_ENTRY_BYTES;
    bgra = {Byte(data, at), Byte(data, at + 1), Byte(data, at + 2), 0};
    return true;
}

bool IsMasked(std::string_view data, const tcDibLayout& d, std::size_t row, int x) {
    const auto ux = static_cast<std::size_t>(x);
    return (Byte(data, d.andAt + row * d.andStride + ux / 8) >> (7 - ux % 8) & 1) != 0;
}

bool HasAlpha(std::string_view data, const tcDibLayout& d) {
    if (d.bitsPerPixel != 32) {
        return false;
    }
    for (std::size_t row = 0; row < static_cast<std::size_t>(d.height); ++row) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(d.width); ++x) {
            if (Byte(data, d.xorAt + row * d.xorStride + x * 4 + 3) != 0) {
                return true;
            }
        }
    }
    return false;
}

std::optional<tcCandidate> ReadDibEntry(std::string_view data) {
    const std::optional<tcDibLayout> layout = ReadDibLayout(data);
    if (!layout) {
        return std::nullopt;
    }
    const tcDibLayout& d = *layout;
    const bool alpha = HasAlpha(data, d);
    tcPixels image{d.width, d.height, {}};
    image.rgba.reserve(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 4);
    for (int y = 0; y < d.height; ++y) {
        const auto row = static_cast<std::size_t>(d.height - 1 - y); // stored bottom-up
        for (int x = 0; x < d.width; ++x) {
            std::array<unsigned, 4> bgra{};
            if (!ReadDibPixel(data, d, row, x, bgra)) {
                return std::nullopt;
            }
            const unsigned a = alpha ? bgra[3] : IsMasked(data, d, row, x) ? 0 : 0xFF;
            image.rgba += {static_cast<char>(bgra[2]), static_cast<char>(bgra[1]),
                           static_cast<char>(bgra[0]), static_cast<char>(a)};
        }
    }
    tcCandidate c;
    c.edge = d.width == d.height ? d.width : 0;
    c.bitsPerPixel = static_cast<int>(d.bitsPerPixel);
    c.png = EncodePng(image);
    return c;
}

/// Entry i of the directory, whose entries the caller has checked lie inside the file.
std::optional<tcCandidate> ReadEntry(std::string_view ico, std::size_t i) {
    const std::size_t entryAt = ICONDIR_BYTES + i * ENTRY_BYTES;
    const std::uint32_t bytes = Le32(ico, entryAt + ENTRY_IMAGE_BYTES);
    const std::uint32_t offset = Le32(ico, entryAt + ENTRY_IMAGE_OFFSET);
    if (bytes == 0 || offset > ico.size() || bytes > ico.size() - offset) {
        return std::nullopt;
    }
    const std::string_view data = ico.substr(offset, bytes);
    std::optional<tcCandidate> c =
        data.starts_with(PNG_SIGNATURE) ? ReadPngEntry(data) : ReadDibEntry(data);
    if (c) {
        c->bytes = bytes;
    }
    return c;
}

/// Every image lies behind the directory and apart from the others. Real icons never share bytes,
/// and refusing it keeps the work and the output in proportion to the file: otherwise a small
/// file could name one large bitmap thousands of times, or bitmaps of a thousand edges.
bool ImagesLieApart(std::string_view ico, std::size_t count) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans; // begin, end
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entryAt = ICONDIR_BYTES + i * ENTRY_BYTES;
        const std::uint64_t offset = Le32(ico, entryAt + ENTRY_IMAGE_OFFSET);
        spans.emplace_back(offset, offset + Le32(ico, entryAt + ENTRY_IMAGE_BYTES));
    }
    std::sort(spans.begin(), spans.end());
    std::uint64_t taken = ICONDIR_BYTES + count * ENTRY_BYTES;
    for (const auto& [begin, end] : spans) {
        if (begin < taken) {
            return false;
        }
        taken = end;
    }
    return true;
}

bool IsBetter(const tcCandidate& a, const tcCandidate& b) {
    return a.bitsPerPixel != b.bitsPerPixel ? a.bitsPerPixel > b.bitsPerPixel : a.bytes > b.bytes;
}

} // namespace

int IcoToPngs(std::string_view icoBytes, std::vector<tcPngImage>& out) {
    out.clear();
    if (icoBytes.size() < ICONDIR_BYTES || Le16(icoBytes, 0) != 0 ||
        Le16(icoBytes, 2) != ICON_TYPE) {
        return EINVAL;
    }
    const std::size_t count = Le16(icoBytes, 4);
    if (count == 0 || count > (icoBytes.size() - ICONDIR_BYTES) / ENTRY_BYTES) {
        return EINVAL;
    }
    if (!ImagesLieApart(icoBytes, count)) {
        return EINVAL;
    }
    std::map<int, tcCandidate> bestByEdge;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<tcCandidate> c = ReadEntry(icoBytes, i);
        if (!c) {
            return EINVAL;
        }
        if (c->edge == 0) {
            continue;
        }
        auto [it, inserted] = bestByEdge.try_emplace(c->edge, std::move(*c));
        if (!inserted && IsBetter(*c, it->second)) {
            it->second = std::move(*c);
        }
    }
    if (bestByEdge.empty()) {
        return EINVAL;
    }
    for (auto& [edge, c] : bestByEdge) {
        out.push_back({edge, std::move(c.png)});
    }
    return 0;
}

} // namespace icon
