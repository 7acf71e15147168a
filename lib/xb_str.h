// Text operations on NUL-terminated 8-bit strings used throughout the support library.
#ifndef HM_LIB_XB_STR_H
#define HM_LIB_XB_STR_H

#include <cstdarg>
#include <string>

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

/// Formats a text of any length (the growable string's Format). A format the C library
/// refuses gives the empty text.
std::string FormatToStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// text with its ASCII letters in lower case and every other byte as it is (no locale: the
/// bytes of a UTF-8 name stay what they are), the way the drive layer compares names.
std::string AsciiLowerCase(std::string text);

// The rest of the text library. White space, digits, letters and printable characters are those
// of the C locale whatever locale is set; bytes above 127 are none of them. Case-insensitive
// comparisons fold ASCII letters only.

/// Frees `*owned` (a block of the library allocator, or null) and stores a new empty text that
/// can grow to `length` characters (CreateStringTo). Always true; running out of memory raises
/// the out-of-memory exception.
bool ResizeStringBuffer(char** owned, int length);

/// The first occurrence of the `patternLength` bytes of `pattern` in the `dataLength` bytes of
/// `data`, searching from offset `start`; null when there is none, when `start` lies beyond the
/// data, when the pattern is empty or when it is longer than the data from `start` on.
const char* FindInBuffer(const char* data, const char* pattern, unsigned dataLength,
                         unsigned patternLength, unsigned start);

/// FindInBuffer without regard to letter case.
const char* FindInBufferNoCase(const char* data, const char* pattern, unsigned dataLength,
                               unsigned patternLength, unsigned start);

/// The number of occurrences of `pattern` in `text`, overlapping ones included ("aa" occurs
/// twice in "aaa"). An empty pattern occurs 0 times.
int CountOccurrences(const char* text, const char* pattern);

/// True when every character is white space or a digit and at most one is a dot; no sign. The
/// empty text is true.
bool IsDecimalString(const char* text);

/// True when every character is white space or a digit; the empty text is true.
bool IsIntegerString(const char* text);

/// True when every character is a digit; the empty text is true.
bool IsDigitString(const char* text);

/// True when every character is printable (0x20 to 0x7E); the empty text is true.
bool IsPrintableString(const char* text);

/// Takes a "left <separator> right" line apart in place. When `comment` is not 0 the line is
/// first cut at the last `comment` character. `*left` receives the line without leading and
/// trailing white space; when `separator` occurs in it, the line is cut there, `*left` loses its
/// trailing white space, `*right` receives the text after the separator without leading white
/// space, and the answer is true. Without a separator the answer is false and `*right` is not
/// set.
bool SplitAtSeparator(char** left, char** right, char* line, char separator, char comment);

/// Reads a boolean: "TRUE" or "FALSE" in any case, or a whole integer text in strtol base 0
/// (non-zero is true). False, with `*value` unchanged, for an empty or null text or one with
/// characters after the number ("12abc").
bool ParseBool(bool* value, const char* text);

/// ParseBool's value, or false when the text cannot be read.
bool StringToBool(const char* text);

/// True when the texts differ (strcmp, or crt::stricmp without case). Two nulls do not differ;
/// a null and any text do.
bool StringsDiffer(const char* a, const char* b, bool caseSensitive);

/// strcmp, or crt::stricmp without case, where a null text compares like an empty one: negative,
/// 0 or positive.
int CompareStrings(const char* a, const char* b, bool caseSensitive);

/// The number of line feeds plus 1 (a text ending in a line feed has an empty last line).
int CountLines(const char* text);

/// The number of characters before the first line feed or the end.
int LineLength(const char* text);

/// The length of the longest of the lines separated by line feeds.
int LongestLineLength(const char* text);

/// The first occurrence of `searched` in `text` without regard to letter case; null when there
/// is none or `searched` is empty.
const char* FindNoCase(const char* text, const char* searched);

/// Compares the texts without regard to case as long as both have characters: the difference of
/// the first differing upper-case characters, or 0 when one text starts the other.
int ComparePrefixNoCase(const char* a, const char* b);

/// Turns the first character of every word (a run of non-white-space characters) into upper
/// case in place. Returns `text`.
char* CapitalizeWords(char* text);

#endif
