// Icon files to PNG: icons built here, the PNGs read back by a decoder of the test's own.
#include "platform/posix/icon_png.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Building icons ----

void Put16(std::string& out, unsigned v) {
    // Low byte first, as icon and bitmap files store numbers. Bits above the sixteenth are
    // dropped.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

// Low word first, which makes the whole value little-endian: 0x12345678 is appended as 78 56 34
// 12.
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites four bytes in place. The string keeps its length as long as at + 4 lies within it, so
// the offsets of later fields stay valid when a test damages one field.
void SetLe32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::string le;
    Put32(le, v);
    bytes.replace(at, 4, le);
}

/// A bitmap image's content, as functions of the pixel (x right, y down from the top row).
struct tcDibLayout {
    int width = 0;
    // The height of the visible picture; BuildDib doubles it when it writes the header.
    int height = 0;
    unsigned bits = 0;
    std::uint32_t colorsUsed = 0; ///< 0: the full palette of 2^bits colours
    bool alpha = true;            ///< at 32 bits: false leaves every alpha byte 0
};

// Meant for depths up to 8 bits. At 8 bits colorsUsed 0 gives 256 entries, and colorsUsed 20 gives
// 20.
unsigned PaletteSize(const tcDibLayout& s) {
    return s.colorsUsed != 0 ? s.colorsUsed : 1U << s.bits;
}

/// Palette colour i as R G B.
std::uint32_t PaletteColor(unsigned i) {
    // The three channels use different factors, so exchanged channels change the result. Colour 1
    // is 37, 91, 60, or 0x255B3C.
    return (i * 37 & 0xFF) << 16 | (i * 91 & 0xFF) << 8 | ((i * 53 + 7) & 0xFF);
}

unsigned Index(const tcDibLayout& s, int x, int y) {
    // The remainder keeps the index inside a short palette too: pixel (2, 1) gives 11, which is
    // entry 11 of 20 but entry 1 of 2.
    return static_cast<unsigned>(x * 3 + y * 5) % PaletteSize(s);
}

/// A direct colour as R G B, and its alpha byte.
std::uint32_t DirectColor(int x, int y) {
    // Pixel (1, 2) gives red 22, green 41 and blue 21. Red grows quickly along x and green along
    // y, so exchanged axes or channels show up in the comparison.
    return static_cast<std::uint32_t>((x * 20 + y) & 0xFF) << 16 |
           static_cast<std::uint32_t>((y * 20 + x) & 0xFF) << 8 |
           static_cast<std::uint32_t>((x ^ y) * 7 & 0xFF);
}

unsigned DirectAlpha(int x, int y) {
    // The first row and first column come out as 0 and pixel (3, 4) as 156, so an image with its
    // own alpha mixes transparent and partly opaque pixels.
    return static_cast<unsigned>(x * y * 13) & 0xFF;
}

bool Masked(int x, int y) {
    // Pixel (0, 0) is masked, so the one-pixel icon is expected to be fully transparent. Along a
    // row every third pixel is masked, which leaves set and clear bits side by side in a mask
    // byte.
    return (x + 2 * y) % 3 == 0;
}

/// The pixels an icon of that layout must turn into, R G B A, top row first.
std::string ExpectedRgba(const tcDibLayout& s) {
    std::string rgba;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t rgb =
                s.bits <= 8 ? PaletteColor(Index(s, x, y)) : DirectColor(x, y);
            const bool ownAlpha = s.bits == 32 && s.alpha;
            // The pixel's own alpha wins where it exists; otherwise a masked pixel is transparent
            // and the rest opaque. A masked pixel keeps its colour, so a converter that blanks it
            // fails the comparison.
            const unsigned a = ownAlpha ? DirectAlpha(x, y) : Masked(x, y) ? 0 : 0xFF;
            // Appending a braced list adds exactly four bytes, zeros included; a C string would
            // end at the first zero.
            rgba += {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8 & 0xFF),
                     static_cast<char>(rgb & 0xFF), static_cast<char>(a)};
        }
    }
    return rgba;
}

/// A BITMAPINFOHEADER DIB with palette, XOR and AND bitmaps, bottom-up, rows padded to 32 bits.
std::string BuildDib(const tcDibLayout& s) {
    std::string dib;
    Put32(dib, 40);
    Put32(dib, static_cast<std::uint32_t>(s.width));
    // The header counts the XOR and the AND bitmap together, so a 16-pixel icon stores 32 here.
    Put32(dib, static_cast<std::uint32_t>(s.height * 2));
    Put16(dib, 1);
    Put16(dib, s.bits);
    Put32(dib, 0); // BI_RGB
    Put32(dib, 0);
    Put32(dib, 0);
    Put32(dib, 0);
    Put32(dib, s.colorsUsed);
    Put32(dib, 0);
    if (s.bits <= 8) {
        for (unsigned i = 0; i < PaletteSize(s); ++i) {
            const std::uint32_t rgb = PaletteColor(i);
            // Palette entries are stored blue, green, red and a zero byte, the reverse of the
            // value PaletteColor returns.
            dib += {static_cast<char>(rgb & 0xFF), static_cast<char>(rgb >> 8 & 0xFF),
                    static_cast<char>(rgb >> 16), 0};
        }
    }
    // Rounds the row's bits up to whole 32-bit words. Five pixels at 24 bits are 120 bits, so 4
    // words or 16 bytes; 33 pixels at 1 bit take 2 words or 8 bytes.
    const std::size_t xorStride = (static_cast<std::size_t>(s.width) * s.bits + 31) / 32 * 4;
    // The mask has one bit per pixel at any depth, so its row length is computed apart from that
    // of the colours.
    const std::size_t andStride = (static_cast<std::size_t>(s.width) + 31) / 32 * 4;
    std::string xorRows;
    std::string andRows;
    // Runs from the bottom row up, the order in which a bitmap with a positive height is stored,
    // while the pixel functions count y from the top.
    for (int y = s.height - 1; y >= 0; --y) {
        std::string row(xorStride, '\0');
        std::string mask(andStride, '\0');
        for (int x = 0; x < s.width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (s.bits <= 8) {
                const std::size_t bit = ux * s.bits;
                // Pixels fill a byte from its high bits down. At 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0; at 1 bit, pixel 8 starts the next byte with a shift of 7. The
                // OR keeps the pixels already placed in that byte.
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                 Index(s, x, y) << (8 - s.bits - bit % 8));
            } else {
                const std::uint32_t rgb = DirectColor(x, y);
                const std::size_t at = ux * (s.bits / 8);
                row[at] = static_cast<char>(rgb & 0xFF);
                row[at + 1] = static_cast<char>(rgb >> 8 & 0xFF);
                row[at + 2] = static_cast<char>(rgb >> 16);
                if (s.bits == 32) {
                    // With alpha off, every fourth byte is 0, the state in which the converter has
                    // to turn to the mask.
                    row[at + 3] = static_cast<char>(s.alpha ? DirectAlpha(x, y) : 0);
                }
            }
            // The mask is written at every depth, also beside real alpha, so an image with its own
            // alpha shows whether the converter wrongly applies both.
            if (Masked(x, y)) {
                mask[ux / 8] =
                    static_cast<char>(static_cast<unsigned char>(mask[ux / 8]) | 0x80U >> (ux % 8));
            }
        }
        xorRows += row;
        andRows += mask;
    }
    return dib + xorRows + andRows;
}

/// An icon file holding the images in this order, their directory bytes given as hints only.
std::string BuildIco(const std::vector<std::string>& images) {
    std::string ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: at 22 for one
    // image, at 38 for two.
    std::size_t offset = 6 + 16 * images.size();
    for (const std::string& image : images) {
        // The entry's width and height are left at 0 and its depth below is 32 for any image, so a
        // converter that believed the directory would pick wrong edges or depths.
        ico += {0, 0, 0, 0};
        Put16(ico, 1);
        Put16(ico, 32);
        Put32(ico, static_cast<std::uint32_t>(image.size()));
        Put32(ico, static_cast<std::uint32_t>(offset));
        offset += image.size();
    }
    // Same order as the loop above, since the offsets written there assume it.
    for (const std::string& image : images) {
        ico += image;
    }
    return ico;
}

// ---- Reading PNGs back, independently of the converter ----

std::uint32_t BitwiseCrc32(std::string_view bytes) {
    // The CRC-32 that PNG chunks carry, computed bit by bit without a table. It starts with all
    // bits set and is inverted at the end.
    std::uint32_t crc = 0xFFFFFFFF;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) {
            // Subtracting the low bit from 0 gives all ones when it is 1 and 0 otherwise, so the
            // polynomial is applied only when a 1 is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1)));
        }
    }
    return ~crc;
}

// PNG and zlib store numbers high byte first, unlike the icon around them. The caller must make
// sure that four bytes exist at this position, since the view's index is not checked.
std::uint32_t Be32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return v;
}

/// What a PNG of 8-bit RGBA, unfiltered rows and stored deflate blocks holds; error says what
/// was wrong instead.
struct tcDecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;
    // Empty means success. Width, height or some rows may already be set when decoding fails, so
    // this has to be looked at before the other fields.
    std::string error;
};

/// The raw bytes of a zlib stream of stored blocks, its header and Adler-32 checked.
bool InflateStored(std::string_view z, std::string& raw, std::string& error) {
    // The shortest stream needs a 2-byte header and a 4-byte checksum. The two header bytes, read
    // as one big-endian number, must divide by 31 (0x7801 is 31 * 991), name deflate, and ask for
    // no preset dictionary.
    if (z.size() < 6 ||
        (static_cast<unsigned char>(z[0]) * 256U + static_cast<unsigned char>(z[1])) % 31 != 0 ||
        (z[0] & 0x0F) != 8 || (z[1] & 0x20) != 0) {
        error = "bad zlib header";
        return false;
    }
    std::size_t at = 2;
    bool last = false;
    while (!last) {
        // A stored block takes whole bytes, so each block header starts on a byte boundary: one
        // byte of flags, then the length and its complement. The position never passes the end, so
        // the subtraction cannot wrap.
        if (z.size() - at < 5 || (z[at] & 0x06) != 0) {
            error = "not a stored block at " + std::to_string(at);
            return false;
        }
        last = (z[at] & 1) != 0;
        const unsigned len =
            static_cast<unsigned char>(z[at + 1]) | static_cast<unsigned char>(z[at + 2]) << 8;
        const unsigned nlen =
            static_cast<unsigned char>(z[at + 3]) | static_cast<unsigned char>(z[at + 4]) << 8;
        // The second length must be the bitwise complement of the first. The bytes left are
        // compared after the 5-byte block header is taken off, which the test above proved to be
        // there.
        if ((len ^ nlen) != 0xFFFF || z.size() - at - 5 < len) {
            error = "bad stored block length at " + std::to_string(at);
            return false;
        }
        raw.append(z.substr(at + 5, len));
        at += 5 + len;
    }
    // Adler-32 over the unpacked bytes: one sum starts at 1, the other adds up the running values
    // of the first, both modulo 65521.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char ch : raw) {
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    // Exactly the four checksum bytes may remain, so data after the final block is an error as
    // well.
    if (z.size() - at != 4 || Be32(z, at) != (b << 16 | a)) {
        error = "bad Adler-32 or trailing bytes";
        return false;
    }
    return true;
}

tcDecodedPng DecodePng(std::string_view png) {
    tcDecodedPng d;
    if (png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8)) {
        d.error = "no PNG signature";
        return d;
    }
    std::string idat;
    std::vector<std::string> types;
    for (std::size_t at = 8; at < png.size();) {
        // A chunk is 12 bytes besides its data: length, type and CRC. The first half of the test
        // runs first, so the subtraction in the second cannot wrap and a huge length is caught
        // before it is used.
        if (png.size() - at < 12 || Be32(png, at) > png.size() - at - 12) {
            d.error = "chunk past the end at " + std::to_string(at);
            return d;
        }
        const std::uint32_t length = Be32(png, at);
        const std::string type(png.substr(at + 4, 4));
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // from the type on.
        if (BitwiseCrc32(png.substr(at + 4, 4 + length)) != Be32(png, at + 8 + length)) {
            d.error = "bad CRC of " + type;
            return d;
        }
        if (type == "IHDR") {
            const std::string_view h = png.substr(at + 8, length);
            d.width = Be32(h, 0);
            d.height = Be32(h, 4);
            if (length != 13 || h.substr(8) != std::string_view("\x08\x06\0\0\0", 5)) {
                d.error = "IHDR is not 8-bit RGBA, uninterlaced";
                return d;
            }
        } else if (type == "IDAT") {
            // The compressed stream may be divided among several IDAT chunks at any byte, so the
            // pieces are joined before anything is unpacked.
            idat.append(png.substr(at + 8, length));
        }
        types.push_back(type);
        at += 12 + length;
    }
    if (types.size() < 3 || types.front() != "IHDR" || types.back() != "IEND") {
        d.error = "chunks not IHDR ... IEND";
        return d;
    }
    std::string raw;
    if (!InflateStored(idat, raw, d.error)) {
        return d;
    }
    const std::size_t rowBytes = std::size_t{d.width} * 4;
    // Every row has one filter byte before its pixels. An 8 x 8 image must unpack to 33 * 8 = 264
    // bytes, and 256 x 256 to 262400.
    if (raw.size() != (rowBytes + 1) * d.height) {
        d.error = "image data of " + std::to_string(raw.size()) + " bytes";
        return d;
    }
    for (std::size_t y = 0; y < d.height; ++y) {
        // Filter type 0 means the row holds plain pixels. Any other type would need the row to be
        // rebuilt first, which this decoder does not do.
        if (raw[y * (rowBytes + 1)] != 0) {
            d.error = "row " + std::to_string(y) + " is filtered";
            return d;
        }
        d.rgba.append(raw, y * (rowBytes + 1) + 1, rowBytes);
    }
    return d;
}

/// The icon's one image, converted and decoded.
tcDecodedPng ConvertOne(const std::string& ico, int edge) {
    // Both kinds of failure, a refusal and an unexpected number or edge of images, end up in the
    // error text, so a caller has one field to check.
    std::vector<icon::tcPngImage> out;
    tcDecodedPng d;
    if (const int error = icon::IcoToPngs(ico, out); error != 0) {
        d.error = "IcoToPngs answered " + std::to_string(error);
    } else if (out.size() != 1 || out[0].size != edge) {
        d.error = std::to_string(out.size()) + " images, the first of edge " +
                  (out.empty() ? "-" : std::to_string(out[0].size));
    } else {
        d = DecodePng(out[0].png);
    }
    return d;
}

// ---- Bitmap images ----

struct tcBitmapCase {
    // Becomes part of the test's name, so it must be unique in the list and consist of letters,
    // digits and underscores.
    const char* name;
    tcDibLayout layout;
};

class BitmapIcon : public ::testing::TestWithParam<tcBitmapCase> {};

TEST_P(BitmapIcon, BecomesAnRgbaPngOfTheSamePixels) {
    const tcDibLayout& layout = GetParam().layout;
    const tcDecodedPng png = ConvertOne(BuildIco({BuildDib(layout)}), layout.width);
    // Compared with an empty string, so a failure prints the decoder's reason and stops before
    // pixels that mean nothing.
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(layout.width));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(layout.height));
    // A plain comparison inside EXPECT_TRUE keeps up to 262144 bytes of binary pixels out of the
    // failure message.
    EXPECT_TRUE(png.rgba == ExpectedRgba(layout)) << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BitmapIcon,
    ::testing::Values(
        // Alpha from the pixels; the mask, set where Masked() says, must be ignored.
        tcBitmapCase{"Bits32WithAlpha", {16, 16, 32, 0, true}},
        // No alpha byte set anywhere: the mask decides.
        tcBitmapCase{"Bits32WithoutAlphaUsesTheMask", {8, 8, 32, 0, false}},
        // 15-byte rows padded to 16.
        tcBitmapCase{"Bits24WithMask", {5, 5, 24, 0, true}},
        tcBitmapCase{"Bits8FullPalette", {16, 16, 8, 0, true}},
        tcBitmapCase{"Bits8ShortPalette", {3, 3, 8, 20, true}},
        // Two pixels a byte, an odd width ending in half a byte.
        tcBitmapCase{"Bits4", {5, 5, 4, 0, true}},
        tcBitmapCase{"Bits1AcrossAByte", {9, 9, 1, 0, true}},
        // The mask's rows take two 32-bit words.
        tcBitmapCase{"Bits1MaskRowsOfTwoWords", {33, 33, 1, 0, true}},
        tcBitmapCase{"OnePixel", {1, 1, 1, 0, true}},
        // 262400 bytes of image data: several stored blocks.
        tcBitmapCase{"Bits32LargerThanOneStoredBlock", {256, 256, 32, 0, true}}),
    [](const ::testing::TestParamInfo<tcBitmapCase>& c) { return std::string(c.param.name); });

// ---- Several images ----

TEST(IcoToPngs, KeepsOneImagePerEdgeSmallestFirstPreferringDepthThenBytes) {
    // In the file the losing image stands before the winner at both contested edges, so keeping
    // the first one found would fail.
    const tcDibLayout small8{16, 16, 8, 0, true};
    const tcDibLayout small32{16, 16, 32, 0, true};
    const tcDibLayout mid4{32, 32, 4, 0, true};
    // Three palette entries instead of sixteen make this image 52 bytes smaller than mid4 at equal
    // depth, which leaves the byte count to decide.
    const tcDibLayout midShort{32, 32, 4, 3, true}; // same depth, fewer bytes
    const tcDibLayout wide{48, 32, 8, 0, true};     // not square: passed over
    const tcDibLayout big1{48, 48, 1, 0, true};
    const std::string ico = BuildIco({BuildDib(big1), BuildDib(small8), BuildDib(midShort),
                                      BuildDib(wide), BuildDib(small32), BuildDib(mid4)});
    std::vector<icon::tcPngImage> out;
    ASSERT_EQ(icon::IcoToPngs(ico, out), 0);
    ASSERT_EQ(out.size(), 3U);
    // Ordered by edge: 16 goes to the deeper image, 32 to the larger one, and 48 to the 1-bit
    // image, as the 48 x 32 one does not compete.
    const tcDibLayout* expected[] = {&small32, &mid4, &big1};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].size, expected[i]->width);
        const tcDecodedPng png = DecodePng(out[i].png);
        ASSERT_EQ(png.error, "");
        EXPECT_TRUE(png.rgba == ExpectedRgba(*expected[i])) << "pixels differ";
    }
}

/// A valid PNG of the given edge, made by the converter and checked by the decoder above.
std::string SomePng(int edge) {
    std::vector<icon::tcPngImage> out;
    // The checks here are EXPECT because ASSERT needs a function returning void. If the conversion
    // fails, an empty string is returned and the caller's own checks fail as well.
    EXPECT_EQ(icon::IcoToPngs(BuildIco({BuildDib({edge, edge, 8, 0, true})}), out), 0);
    EXPECT_EQ(out.size(), 1U);
    return out.empty() ? std::string() : out[0].png;
}

TEST(IcoToPngs, EmbeddedPngIsCopiedAsItIsWithoutPaddingAndOutranksAPalette) {
    const std::string png = SomePng(20);
    ASSERT_EQ(DecodePng(png).error, "");
    // The entry's size includes the seven zero bytes, so the converter has to find the end of the
    // PNG from its chunks. The 8-bit bitmap of the same edge comes first and must still lose; the
    // smaller 24-bit one shows that both kinds go into one sorted result.
    const std::string ico = BuildIco({BuildDib({20, 20, 8, 0, true}), png + std::string(7, '\0'),
                                      BuildDib({10, 10, 24, 0, true})});
    std::vector<icon::tcPngImage> out;
    ASSERT_EQ(icon::IcoToPngs(ico, out), 0);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].size, 10);
    EXPECT_EQ(out[1].size, 20);
    EXPECT_TRUE(out[1].png == png) << "the PNG entry was not copied byte for byte";
}

// ---- Damaged and unsupported icons ----

struct tcDamage {
    const char* what;
    // May edit the icon in place or put another one in its stead.
    std::function<void(std::string& ico)> damage; ///< applied to a valid one-image 8 x 8 icon
};

// Within an entry, the image's size is at +8 and its offset at +12.
constexpr std::size_t ENTRY = 6;      // the first directory entry
// Holds for a file with one image; with two, the first image starts 16 bytes later.
constexpr std::size_t IMAGE = 6 + 16; // the first image (a BITMAPINFOHEADER or a PNG)

// Past the 8-byte signature. From here the type is at +4, the width at +8, the height at +12 and
// the CRC at +21.
constexpr std::size_t IHDR = IMAGE + 8; // the embedded PNG's first chunk

/// The CRC of the embedded PNG's IHDR chunk, made right again after an edit.
void FixIhdrCrc(std::string& ico) {
    // 17 bytes: the 4 of the type and the 13 of the data. Without this repair, an edited header
    // would be refused for its CRC and the check a case is aimed at would not be needed.
    const std::uint32_t crc = BitwiseCrc32(std::string_view(ico).substr(IHDR + 4, 17));
    for (std::size_t i = 0; i < 4; ++i) {
        // High byte first: the shift goes 24, 16, 8, 0.
        ico[IHDR + 21 + i] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
    }
}

std::string IcoWithPng() {
    return BuildIco({SomePng(8)});
}

TEST(IcoToPngs, DamagedOrUnsupportedIconsAreRefusedWholeWithEinval) {
    const tcDamage cases[] = {
        {"empty file", [](std::string& ico) { ico.clear(); }},
        {"directory cut short", [](std::string& ico) { ico.resize(5); }},
        {"entry cut short", [](std::string& ico) { ico.resize(ENTRY + 15); }},
        {"zero images", [](std::string& ico) { ico[4] = 0; }},
        {"a cursor file", [](std::string& ico) { ico[2] = 2; }},
        {"reserved word set", [](std::string& ico) { ico[0] = 1; }},
        {"more entries than the file holds", [](std::string& ico) { ico[4] = 9; }},
        {"image offset past the end",
         [](std::string& ico) {
             SetLe32(ico, ENTRY + 12, static_cast<std::uint32_t>(ico.size() + 1));
         }},
        {"image size past the end",
         [](std::string& ico) { SetLe32(ico, ENTRY + 8, static_cast<std::uint32_t>(ico.size())); }},
        {"offset and size wrapping around",
         [](std::string& ico) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which lies inside the file, so an end
             // computed without widening would look valid.
             SetLe32(ico, ENTRY + 8, 0xFFFFFFF0U);
             SetLe32(ico, ENTRY + 12, 0x20);
         }},
        {"image inside the directory", [](std::string& ico) { SetLe32(ico, ENTRY + 12, 4); }},
        {"two entries naming the same image",
         [](std::string& ico) {
             const std::string dib = ico.substr(IMAGE);
             ico = BuildIco({dib, dib});
             // Both images are equal, so the sizes still fit and sharing is the one thing wrong.
             // The second entry's offset field is at 34, and the first image of this file is at
             // 38.
             SetLe32(ico, ENTRY + 16 + 12, IMAGE + 16); // the second entry names the first image
         }},
        {"image of zero bytes", [](std::string& ico) { SetLe32(ico, ENTRY + 8, 0); }},
        {"file cut short", [](std::string& ico) { ico.pop_back(); }},
        {"pixels cut short",
         [](std::string& ico) {
             // The entry's size shrinks with the file, so the directory is consistent and the
             // missing byte shows only against the size the bitmap's own header calls for.
             ico.pop_back();
             SetLe32(ico, ENTRY + 8, static_cast<std::uint32_t>(ico.size() - IMAGE));
         }},
        {"header size below 40", [](std::string& ico) { SetLe32(ico, IMAGE, 12); }},
        {"header size past the image", [](std::string& ico) { SetLe32(ico, IMAGE, 100000); }},
        {"width 0", [](std::string& ico) { SetLe32(ico, IMAGE + 4, 0); }},
        {"absurd width and height",
         [](std::string& ico) {
             // Taken as unsigned, the halved height equals the width, so the image still looks
             // square. At 8 bits the row is 2^33 bits long, which a 32-bit product would lose.
             SetLe32(ico, IMAGE + 4, 0x40000000);
             SetLe32(ico, IMAGE + 8, 0x80000000U);
         }},
        {"width over the largest edge",
         [](std::string& ico) {
             // The height is twice the width, so the picture stays square and its height even;
             // neither of those rules is what refuses it.
             SetLe32(ico, IMAGE + 4, 2000);
             SetLe32(ico, IMAGE + 8, 4000);
         }},
        {"odd height", [](std::string& ico) { SetLe32(ico, IMAGE + 8, 17); }},
        {"top-down height",
         [](std::string& ico) { SetLe32(ico, IMAGE + 8, static_cast<std::uint32_t>(-16)); }},
        {"16 bits per pixel", [](std::string& ico) { ico[IMAGE + 14] = 16; }},
        {"run-length compression", [](std::string& ico) { SetLe32(ico, IMAGE + 16, 1); }},
        {"more colours than the depth has",
         [](std::string& ico) { SetLe32(ico, IMAGE + 32, 257); }},
        {"palette index past the palette",
         [](std::string& ico) {
             // Two colours: the XOR bitmap's indices (up to 63) now point past them, and the
             // bitmaps, read from further up, still lie inside the image.
             SetLe32(ico, IMAGE + 32, 2);
         }},
        {"PNG cut short",
         [](std::string& ico) {
             ico = IcoWithPng();
             // Five bytes reach into the last chunk, taking its CRC and one byte of its type. The
             // entry's size is then corrected so that the directory agrees with the file.
             ico.resize(ico.size() - 5);
             SetLe32(ico, ENTRY + 8, static_cast<std::uint32_t>(ico.size() - IMAGE));
         }},
        {"PNG with a bad CRC",
         [](std::string& ico) {
             ico = IcoWithPng();
             // Skips the signature, the chunk's length and type, and its 13 data bytes. Flipping
             // one bit is certain to make the value wrong.
             ico[IMAGE + 8 + 8 + 13] ^= 1; // the IHDR's CRC
         }},
        {"PNG without IHDR first",
         [](std::string& ico) {
             ico = IcoWithPng();
             ico[IHDR + 4] = 'J';
             FixIhdrCrc(ico);
         }},
        {"PNG of edge 0",
         [](std::string& ico) {
             ico = IcoWithPng();
             SetLe32(ico, IHDR + 8, 0);
             FixIhdrCrc(ico);
         }},
        {"PNG of an edge over the largest",
         [](std::string& ico) {
             ico = IcoWithPng();
             // SetLe32 writes the bytes 00 00 08 00, which a PNG reader takes as 0x800.
             SetLe32(ico, IHDR + 8, 0x00080000); // 2048, big-endian
             SetLe32(ico, IHDR + 12, 0x00080000);
             FixIhdrCrc(ico);
         }},
        {"only an image that is not square",
         [](std::string& ico) {
             ico = BuildIco({BuildDib({8, 4, 8, 0, true})});
         }},
        {"a good image beside a damaged one",
         [](std::string& ico) {
             std::string bad = BuildDib({16, 16, 8, 0, true});
             // Byte 14 of the header is the depth. The first image remains valid, so an answer
             // that kept it and dropped the other would fail: one bad entry refuses the whole
             // file.
             bad[14] = 16;
             ico = BuildIco({ico.substr(IMAGE), bad});
         }},
    };
    for (const tcDamage& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for every case, so damage does not add up. The image has 40 header bytes, 256
        // of palette, 64 of pixels and 32 of mask: 392 bytes, or 414 with the directory.
        std::string ico = BuildIco({BuildDib({8, 8, 8, 64, true})});
        c.damage(ico);
        // Filled beforehand, so the check for an empty result also proves that a refusal clears
        // what the caller had in the vector.
        std::vector<icon::tcPngImage> out{{1, "left from before"}};
        EXPECT_EQ(icon::IcoToPngs(ico, out), EINVAL);
        EXPECT_TRUE(out.empty());
    }
}

// Backs up the table above: if the undamaged icons were refused too, every case there would pass
// without testing its damage.
TEST(IcoToPngs, TheUndamagedFixtureOfTheDamageTableConverts) {
    std::vector<icon::tcPngImage> out;
    ASSERT_EQ(icon::IcoToPngs(BuildIco({BuildDib({8, 8, 8, 64, true})}), out), 0);
    // Uses the same vector again; one image afterwards means the earlier result was replaced and
    // not added to.
    ASSERT_EQ(icon::IcoToPngs(IcoWithPng(), out), 0);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].size, 8);
}

} // namespace
