// Windows icon files turned into PNG images, for icon themes that take PNG only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace icon {

/// One square image of an icon.
struct tcPngImage {
    int size;        ///< a square image's edge in pixels
    std::string png; ///< the PNG file's bytes
};

/// Largest edge, in pixels, of an image this converter accepts.
constexpr int MAX_EDGE = 1024;

/// Converts every square image of a Windows icon file (icoBytes, the whole file) to PNG, one per
/// edge size, smallest first, replacing out. An entry holding a PNG (whole chunks with right CRCs,
/// IHDR first) is copied as it is, up to its IEND; one holding a bitmap (a BITMAPINFOHEADER DIB,
/// height doubled for the AND mask, uncompressed, 1, 4 or 8 bits per pixel with a palette, or 24
/// or 32) becomes an 8-bit RGBA PNG whose alpha comes from the pixels at 32 bits when any pixel
/// has some, from the AND mask otherwise. Where several entries share an edge, the one of most
/// bits per pixel is kept (a PNG counts as 32), then the one of most bytes. Image sizes come from
/// the images themselves, not from the directory; images that are not square are passed over.
/// Every entry must decode, each lying wholly inside the file behind the directory, apart from the
/// others, with an edge of 1 to MAX_EDGE.
/// 0, or an errno value: EINVAL for a damaged or unsupported icon (no images, no square image, a
/// directory or image past the end of the file, images sharing bytes, an unknown format, depth or
/// compression, a palette index past its palette); out is left empty then, naming nothing
/// partial.
int IcoToPngs(std::string_view icoBytes, std::vector<tcPngImage>& out);

} // namespace icon
