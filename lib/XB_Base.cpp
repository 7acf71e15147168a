// Assertion failures, in-place character and string edits, splitting and sorting.
#include "lib/XB_Base.h"

#include "lib/XB_Err.h"
#include "lib/XB_log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Start of the part not yet split, inside the caller's own buffer, so that buffer must outlive the
// whole run of calls; null once the last piece has been handed out.
char* g_splitContinuation = nullptr;

// The comparison qsort calls has no parameter for a caller's value, so SortItems parks the
// function and the value here for CompareWithValue to pick up.
tSortCompare g_sortCompare = nullptr;
void* g_sortValue = nullptr;

int CompareWithValue(const void* first, const void* second) {
    return g_sortCompare(first, second, g_sortValue);
}

} // namespace

void AssertFailed(const char* expression, const char* fileName, const char* functionName,
                  long lineNumber) {
    if (g_logFile.IsOpen()) {
        g_logFile.Printf("ASSERTION FAILED: '%s'", expression);
        g_logFile.Printf("     File: '%s'", fileName);
        g_logFile.Printf("     Func: '%s'", functionName);
        g_logFile.Printf("     Line: %ld", lineNumber);
    }
    g_errorRegistry.ShowMessage("Application Assert!",
                                "ASSERTION FAILED: '%s'\r\n\tFile: '%s'\r\n\tFunc: '%s'\r\n\tLine: "
                                "%ld\r\nAborting Program!",
                                expression, fileName, functionName, lineNumber);
    std::abort();
}

void InsertChar(char* text, int position, char c) {
    // The count includes the terminator: for "abc" at position 1 it is 3, and those bytes move to
    // position 2. The ranges overlap, hence memmove.
    const std::size_t tail = std::strlen(text + position) + 1;
    std::memmove(text + position + 1, text + position, tail);
    text[position] = c;
}

void AppendChar(char* text, char c) {
    const std::size_t length = std::strlen(text);
    text[length] = c;
    text[length + 1] = '\0';
}

void DeleteChar(char* text, int position) {
    // Counts from behind the removed character: for "abc" at position 1 it moves 2 bytes, the "c"
    // and the terminator. The position must lie below the length, or strlen would start past the
    // end.
    const std::size_t tail = std::strlen(text + position + 1) + 1;
    std::memmove(text + position, text + position + 1, tail);
}

void ChopLastChar(char* text) {
    const std::size_t length = std::strlen(text);
    if (length > 0)
        text[length - 1] = '\0';
}

int CountChar(const char* text, char c) {
    int count = 0;
    for (; *text != '\0'; ++text)
        if (*text == c)
            ++count;
    return count;
}

bool FindLastPunct(int* position, const char* text) {
    for (int i = static_cast<int>(std::strlen(text)) - 1; i >= 0; --i) {
        // The cast keeps characters above 127 from reaching ispunct as negative values, for which
        // it is undefined.
        if (std::ispunct(static_cast<unsigned char>(text[i]))) {
            *position = i;
            return true;
        }
    }
    return false;
}

char* CutAtFirst(char* text, char c) {
    if (char* found = std::strchr(text, c))
        *found = '\0';
    return text;
}

char* CutAtLast(char* text, char c) {
    if (char* found = std::strrchr(text, c))
        *found = '\0';
    return text;
}

// Split at a comma, "a,,b" yields "a", "", "b" and then null; "a," yields "a" and "" before null,
// since the text behind a found delimiter counts as a piece even when empty.
char* SplitNext(char* text, char delimiter) {
    if (text != nullptr)
        g_splitContinuation = text;
    if (g_splitContinuation == nullptr)
        return nullptr;
    char* piece = g_splitContinuation;
    // A terminator delimiter would find the end of the text and split nothing off.
    char* found = delimiter != '\0' ? std::strchr(piece, delimiter) : nullptr;
    if (found != nullptr) {
        *found = '\0';
        g_splitContinuation = found + 1;
    } else {
        g_splitContinuation = nullptr;
    }
    return piece;
}

void SortItems(void* items, std::size_t count, std::size_t itemSize, tSortCompare compare,
               void* value) {
    g_sortCompare = compare;
    g_sortValue = value;
    std::qsort(items, count, itemSize, CompareWithValue);
    g_sortCompare = nullptr;
    g_sortValue = nullptr;
}
