// The run-time's text operations: makepath, the case-blind comparisons, and the OS version word.
// No system calls: both hosts share them.
#include "platform/crt.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace crt {
namespace {

// Only ASCII letters fold: the program's texts are in a single-byte code page, and the locale
// (which a window toolkit may change) must not alter how names compare.
int AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

} // namespace

int makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) {
        errno = EINVAL;
        return EINVAL;
    }
    std::string text;
    if (drive && drive[0]) {
        text += drive[0];
        text += ':';
    }
    if (dir && dir[0]) {
        text += dir;
        if (text.back() != '\\' && text.back() != '/')
            text += '\\';
    }
    if (fname)
        text += fname;
    if (ext && ext[0]) {
        if (ext[0] != '.')
            text += '.';
        text += ext;
    }
    if (text.size() > drives::MAX_DOS_PATH) {
        path[0] = '\0';
        errno = ENAMETOOLONG;
        return ENAMETOOLONG;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return 0;
}

unsigned osver() {
    // A Windows NT build number; bit 0x8000 (the 9x family) is clear.
    return 0x0A00;
}

int stricmp(const char* a, const char* b) {
    const auto* left = reinterpret_cast<const unsigned char*>(a);
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    for (;; ++left, ++right) {
        const int l = AsciiLower(*left);
        const int r = AsciiLower(*right);
        if (l != r || l == 0)
            return l - r;
    }
}

int mbsicmp(const unsigned char* a, const unsigned char* b) {
    return stricmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int mbsicmp(const char* a, const char* b) {
    return stricmp(a, b);
}

} // namespace crt
