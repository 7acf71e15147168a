// Text operations on NUL-terminated 8-bit strings used throughout the support library.
#include "lib/xb_str.h"

#include "lib/XB_Mem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// isspace of the C locale, independent of whatever locale is set and of the sign of char.
bool IsSpace(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '\t' && u <= '\r');
}

} // namespace

char* CopyString(char* destination, const char* source, unsigned maxLength) {
    unsigned i = 0;
    for (; i < maxLength && source[i] != '\0'; ++i)
        destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}

const char* SkipLeadingSpace(const char* text) {
    while (IsSpace(*text))
        ++text;
    return text;
}

char* SkipLeadingSpace(char* text) {
    while (IsSpace(*text))
        ++text;
    return text;
}

char* TrimTrailingSpace(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && IsSpace(text[length - 1]))
        --length;
    text[length] = '\0';
    return text;
}

bool ReplaceString(char** owned, const char* text) {
    if (*owned == nullptr && text == nullptr)
        return false;
    if (*owned == text)
        return true;
    if (*owned != nullptr) {
        FreeBlock(*owned);
        *owned = nullptr;
    }
    return DupStringTo(owned, text);
}

int FormatStringV(char* buffer, int size, const char* format, va_list args) {
    if (size < 0)
        return -1;
    const int written = std::vsnprintf(buffer, static_cast<std::size_t>(size) + 1, format, args);
    if (written < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf already cut the text at `size` characters and terminated it.
    return written > size ? -1 : written;
}

int FormatString(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatStringV(buffer, size, format, args);
    va_end(args);
    return result;
}
