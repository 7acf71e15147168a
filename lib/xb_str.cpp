// Text operations on NUL-terminated 8-bit strings used throughout the support library.
#include "lib/xb_str.h"

#include "lib/XB_Mem.h"
#include "platform/crt.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// isspace of the C locale, independent of whatever locale is set and of the sign of char.
bool IsSpace(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The range from tab to carriage return covers codes 9 to 13. NUL is not a space, which is
    // what stops the skipping loops at the end of a text.
    return u == ' ' || (u >= '\t' && u <= '\r');
}

} // namespace

// `destination` needs maxLength + 1 bytes. The limit is tested before the source is read, so a
// source of at least maxLength characters needs no terminator.
char* CopyString(char* destination, const char* source, unsigned maxLength) {
    unsigned i = 0;
    for (; i < maxLength && source[i] != '\0'; ++i)
        destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}

// Returns a pointer into `text`, not a copy, so it must not be freed in place of the original.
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
    // The length test comes first, so a text of nothing but spaces shrinks to empty without
    // reading before its start.
    while (length > 0 && IsSpace(text[length - 1]))
        --length;
    text[length] = '\0';
    return text;
}

bool ReplaceString(char** owned, const char* text) {
    if (*owned == nullptr && text == nullptr)
        return false;
    // This test must precede the free, or the text would be copied from a released block. It only
    // catches the same start address: a `text` pointing further into `*owned` would be freed
    // before it is copied.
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
    // `size` leaves out the terminator, so the buffer must hold size + 1 bytes. With size 3,
    // "abcd" leaves "abc" and returns -1. The cast comes before the addition so that the largest
    // int does not overflow.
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

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char ToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The identity fold, which lets exact search share the template with the search that ignores case.
char Same(char c) {
    return c;
}

// Finds the first match at or after `start`, comparing folded characters. Lengths alone bound the
// search, so NUL bytes in either buffer are ordinary data.
template <char (*Fold)(char)>
const char* SearchBuffer(const char* data, const char* pattern, unsigned dataLength,
                         unsigned patternLength, unsigned start) {
    // `start` is checked first so that the unsigned subtraction cannot wrap. With 5 bytes of data,
    // a pattern of 3 and start 2, exactly one position remains to be tried.
    if (dataLength < start || patternLength == 0 || patternLength > dataLength - start)
        return nullptr;
    for (unsigned at = start; at <= dataLength - patternLength; ++at) {
        unsigned matched = 0;
        while (matched < patternLength && Fold(data[at + matched]) == Fold(pattern[matched]))
            ++matched;
        if (matched == patternLength)
            return data + at;
    }
    return nullptr;
}

/// True when every character passes `accept`.
template <class Accept> bool All(const char* text, Accept accept) {
    // An empty text does not enter the loop and passes, so the Is...String tests below give true
    // for "".
    for (; *text != '\0'; ++text) {
        if (!accept(*text))
            return false;
    }
    return true;
}

int FirstChar(const char* text) {
    // The cast fixes the sign whatever plain char is on the host: byte E6 gives -26.
    return static_cast<signed char>(text[0]);
}

} // namespace

bool ResizeStringBuffer(char** owned, int length) {
    // The old block goes before the new one is made, so its contents are not carried over.
    FreeBlock(*owned);
    *owned = nullptr;
    return CreateStringTo(owned, length);
}

const char* FindInBuffer(const char* data, const char* pattern, unsigned dataLength,
                         unsigned patternLength, unsigned start) {
    return SearchBuffer<Same>(data, pattern, dataLength, patternLength, start);
}

const char* FindInBufferNoCase(const char* data, const char* pattern, unsigned dataLength,
                               unsigned patternLength, unsigned start) {
    return SearchBuffer<ToLower>(data, pattern, dataLength, patternLength, start);
}

int CountOccurrences(const char* text, const char* pattern) {
    // strstr finds an empty pattern everywhere, even at the terminator, and the step to at + 1
    // would then leave the string.
    if (pattern[0] == '\0')
        return 0;
    int count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (const char* at = std::strstr(text, pattern); at != nullptr;
         at = std::strstr(at + 1, pattern))
        ++count;
    return count;
}

bool IsDecimalString(const char* text) {
    int dots = 0;
    // The counter is captured by reference so that it lasts from one character to the next.
    // "1.2.3" fails at its second dot, "-1" fails at the sign, and "." or "1 2" passes.
    return All(text, [&dots](char c) {
        if (c == '.')
            return ++dots <= 1;
        return IsSpace(c) || IsDigit(c);
    });
}

bool IsIntegerString(const char* text) {
    return All(text, [](char c) { return IsSpace(c) || IsDigit(c); });
}

bool IsDigitString(const char* text) {
    return All(text, IsDigit);
}

bool IsPrintableString(const char* text) {
    // Bytes above 7E fail whichever sign char has: as negative values they miss the lower bound,
    // otherwise the upper.
    return All(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Works inside `line`, so both results live only as long as it does. With '=' and ';', "  key = a
// b ; note" gives "key" and "a b". `separator` must not be NUL, since strchr would find the
// terminator and `*right` would start beyond it.
bool SplitAtSeparator(char** left, char** right, char* line, char separator, char comment) {
    if (comment != '\0') {
        // strrchr finds the last comment character, so "a=1;x;y" is cut to "a=1;x".
        if (char* cut = std::strrchr(line, comment))
            *cut = '\0';
    }
    TrimTrailingSpace(line);
    *left = SkipLeadingSpace(line);
    char* found = std::strchr(*left, separator);
    // Without a separator `*left` already holds the whole trimmed line, while `*right` is left
    // untouched.
    if (found == nullptr)
        return false;
    *found = '\0';
    TrimTrailingSpace(*left);
    *right = SkipLeadingSpace(found + 1);
    return true;
}

bool ParseBool(bool* value, const char* text) {
    // An empty text must be refused here: strtol would stop at its terminator and it would pass
    // below as the number 0.
    if (text == nullptr || text[0] == '\0')
        return false;
    if (crt::stricmp(text, "TRUE") == 0) {
        *value = true;
        return true;
    }
    if (crt::stricmp(text, "FALSE") == 0) {
        *value = false;
        return true;
    }
    char* end = nullptr;
    // Base 0 also accepts hexadecimal and octal, so "0x10" is true. Text without a number leaves
    // `end` at its start, and trailing characters such as those of "1x" are refused too.
    const long number = std::strtol(text, &end, 0);
    if (*end != '\0')
        return false;
    *value = number != 0;
    return true;
}

bool StringToBool(const char* text) {
    bool value = false;
    // ParseBool leaves `value` alone when it fails, so text it cannot read gives false.
    ParseBool(&value, text);
    return value;
}

bool StringsDiffer(const char* a, const char* b, bool caseSensitive) {
    if (a == nullptr || b == nullptr)
        return a != b;
    return (caseSensitive ? std::strcmp(a, b) : crt::stricmp(a, b)) != 0;
}

int CompareStrings(const char* a, const char* b, bool caseSensitive) {
    if (a == nullptr && b == nullptr)
        return 0;
    // A null is compared as if it were an empty string: against "abc" the result is -97, against
    // "" it is 0. StringsDiffer, by contrast, tells null and "" apart.
    if (a == nullptr)
        return -FirstChar(b);
    if (b == nullptr)
        return FirstChar(a);
    return caseSensitive ? std::strcmp(a, b) : crt::stricmp(a, b);
}

int CountLines(const char* text) {
    // Counting starts at 1 for the text before the first newline, so "" has one line and "a\n" has
    // two.
    int lines = 1;
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            ++lines;
    }
    return lines;
}

int LineLength(const char* text) {
    int length = 0;
    while (text[length] != '\0' && text[length] != '\n')
        ++length;
    return length;
}

int LongestLineLength(const char* text) {
    int longest = 0;
    for (;;) {
        const int length = LineLength(text);
        if (length > longest)
            longest = length;
        // The end is tested only after measuring, so a last line without a newline still counts.
        // It also keeps the step over the newline from passing the terminator.
        if (text[length] == '\0')
            return longest;
        text += length + 1;
    }
}

const char* FindNoCase(const char* text, const char* searched) {
    const std::size_t length = std::strlen(searched);
    if (length == 0)
        return nullptr;
    for (; *text != '\0'; ++text) {
        std::size_t matched = 0;
        // No separate end test is needed: the terminator of `text` cannot equal a character of
        // `searched` within its length, so the comparison stops there.
        while (matched < length && ToUpper(text[matched]) == ToUpper(searched[matched]))
            ++matched;
        if (matched == length)
            return text;
    }
    return nullptr;
}

int ComparePrefixNoCase(const char* a, const char* b) {
    // Stops at the end of the shorter text, so "abc" and "ABCDEF" compare equal and an empty text
    // equals everything. The result therefore cannot serve as a sorting order.
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char upperA = ToUpper(*a);
        const char upperB = ToUpper(*b);
        if (upperA != upperB)
            return upperA - upperB;
    }
    return 0;
}

char* CapitalizeWords(char* text) {
    bool atWordStart = true;
    for (char* p = text; *p != '\0'; ++p) {
        // Only white space starts a new word, and the other letters keep their case: "foo-bar bAZ"
        // becomes "Foo-bar BAZ".
        if (IsSpace(*p)) {
            atWordStart = true;
        } else {
            if (atWordStart)
                *p = ToUpper(*p);
            atWordStart = false;
        }
    }
    return text;
}

std::string FormatToStringV(const char* format, va_list args) {
    va_list measure;
    // The text is formatted twice, first to measure and then to write. Measuring consumes its
    // list, so it works on a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra byte is the terminator, which lands on the string's own closing NUL.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string FormatToString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatToStringV(format, args);
    va_end(args);
    return text;
}

std::string AsciiLowerCase(std::string text) {
    for (char& c : text) {
        // Only A to Z change, so bytes of multi-byte or accented characters pass through whatever
        // the locale.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
