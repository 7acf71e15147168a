// Text operations on NUL-terminated 8-bit strings used throughout the support library.
#ifndef HM_LIB_XB_STR_H
#define HM_LIB_XB_STR_H

#include <cstdarg>

/// Copies at most `maxLength` characters of `source` into `destination` and terminates it.
/// `destination` must hold `maxLength` + 1 bytes. Returns `destination`.
char* CopyString(char* destination, const char* source, unsigned maxLength);

/// Returns a pointer to the first character of `text` that is not white space (isspace in the
/// C locale; bytes above 127 never are), or to its terminator. The text is not changed.
const char* SkipLeadingSpace(const char* text);
char* SkipLeadingSpace(char* text);

/// Cuts the trailing white space off `text` in place; a blank or empty text becomes empty.
/// Returns `text`.
char* TrimTrailingSpace(char* text);

/// Replaces the owned text `*owned` (a block of the library allocator, or null) by a fresh copy
/// of `text`. Returns false when both are null, or when `text` is null (the old copy is freed and
/// `*owned` becomes null). Returns true without doing anything when `*owned == text`.
/// Running out of memory raises the out-of-memory exception (XB_Mem.h).
bool ReplaceString(char** owned, const char* text);

/// Formats into `buffer`, writing at most `size` characters and always a terminator, so the
/// buffer must hold `size` + 1 bytes. Returns the number of characters written, or a negative
/// number when the text did not fit (the buffer then holds its first `size` characters).
int FormatStringV(char* buffer, int size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int FormatString(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
