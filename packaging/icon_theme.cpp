// hm_icon_theme: turns a Windows icon file into the PNG images of an icon theme, at build time.
//
// Usage: hm_icon_theme ICON THEMEDIR NAME
// writes THEMEDIR/<N>x<N>/apps/NAME.png for every square image of ICON, creating the folders.
#include "platform/posix/icon_png.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// A game icon is a few kilobytes; anything far larger is not the file meant.
constexpr std::uintmax_t MAX_ICON_BYTES = 4U << 20;

bool ReadIcon(const std::string& path, std::string& bytes) {
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed || size > MAX_ICON_BYTES) {
        std::fprintf(stderr, "hm_icon_theme: cannot read '%s': %s\n", path.c_str(),
                     failed ? failed.message().c_str() : "larger than an icon file can be");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "hm_icon_theme: cannot read '%s'\n", path.c_str());
        return false;
    }
    return true;
}

bool WritePng(const std::filesystem::path& file, const std::string& png) {
    std::error_code failed;
    std::filesystem::create_directories(file.parent_path(), failed);
    std::ofstream out;
    if (!failed) {
        out.open(file, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        out.close();
    }
    if (failed || !out) {
        std::fprintf(stderr, "hm_icon_theme: cannot write '%s'\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hm_icon_theme ICON THEMEDIR NAME\n");
        return 2;
    }
    std::string bytes;
    if (!ReadIcon(argv[1], bytes))
        return 1;
    std::vector<icon::tcPngImage> images;
    if (const int error = icon::IcoToPngs(bytes, images)) {
        std::fprintf(stderr, "hm_icon_theme: '%s' is no icon this converter takes: %s\n", argv[1],
                     std::strerror(error));
        return 1;
    }
    for (const icon::tcPngImage& image : images) {
        const std::string edge = std::to_string(image.size);
        const std::filesystem::path file = std::filesystem::path(argv[2]) / (edge + "x" + edge) /
                                           "apps" / (std::string(argv[3]) + ".png");
        if (!WritePng(file, image.png))
            return 1;
    }
    return 0;
}
