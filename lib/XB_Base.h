// Assertion failures, in-place character and string edits, splitting and sorting.
#ifndef HM_LIB_XB_BASE_H
#define HM_LIB_XB_BASE_H

#include <cstddef>

/// Reports a failed internal check and aborts: four log lines (when the log is open), then the
/// box "Application Assert!" through g_errorRegistry.ShowMessage, then abort(). The caller made
/// the check; it passes the check's text and its own __FILE__, __func__ and __LINE__.
[[noreturn]] void AssertFailed(const char* expression, const char* fileName,
                               const char* functionName, long lineNumber);

// In-place edits of writable, terminated texts. The caller guarantees the room and positions.

/// Moves the tail from `position` (terminator included) one place right and puts `c` there.
void InsertChar(char* text, int position, char c);
/// Puts `c` at the end of the text.
void AppendChar(char* text, char c);
/// Removes the character at `position`.
void DeleteChar(char* text, int position);
/// Removes the last character; an empty text stays empty.
void ChopLastChar(char* text);
/// Number of places holding `c`.
int CountChar(const char* text, char c);
/// Stores the position of the last punctuation character (ispunct) in `*position` and returns
/// true; false when the text has none, including when it is empty.
bool FindLastPunct(int* position, const char* text);
/// Ends the text at the first `c`; unchanged when there is none. Returns `text`.
char* CutAtFirst(char* text, char c);
/// Ends the text at the last `c`; unchanged when there is none. Returns `text`.
char* CutAtLast(char* text, char c);

/// Splits a writable text at `delimiter`, one piece per call: a non-null `text` starts over,
/// null continues the previous text. Each delimiter is overwritten with a terminator; adjacent
/// delimiters give an empty piece. Returns the piece, or null once the text is used up.
/// One continuation is kept for the whole program: not re-entrant.
char* SplitNext(char* text, char delimiter);

/// Compares two items with the caller's value; negative, 0 or positive as for qsort.
using tSortCompare = int (*)(const void* first, const void* second, void* value);

/// Sorts `count` items of `itemSize` bytes with qsort, handing `value` to every comparison.
/// Must not be started from inside a comparison.
void SortItems(void* items, std::size_t count, std::size_t itemSize, tSortCompare compare,
               void* value);

#endif
