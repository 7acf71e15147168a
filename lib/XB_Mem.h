// Checked allocation: blocks and text copies that are never null, and the out-of-memory reaction.
#ifndef HM_LIB_XB_MEM_H
#define HM_LIB_XB_MEM_H

#include <cstddef>
#include <new>

/// The text of the out-of-memory exception. The thrown object is a `char*` to a text equal to it,
/// so a handler for `const char*`, `char*`, `const void*` or `void*` catches it.
inline constexpr const char OUT_OF_MEMORY_TEXT[] = "Out of Memory!";

/// The out-of-memory reaction: writes "Failed to allocate %u bytes!" with `size` to standard
/// error (and to the program log when it is open), then throws the out-of-memory exception.
/// Nothing in the program catches it.
[[noreturn]] void ReactToOutOfMemory(std::size_t size);

/// Allocates `size` bytes (a zero size still gives a distinct block). Never returns null: failure
/// ends in the out-of-memory reaction. Release with FreeBlock (the same as std::free).
void* AllocBlock(unsigned size);

/// Releases a block of this allocator; null is ignored.
void FreeBlock(void* block);

/// Null for a null text; otherwise a new block of strlen(text) + 1 bytes holding a copy.
/// The caller owns the copy.
char* DupString(const char* text);

/// A new block of `length` + 1 bytes whose first byte and byte `length` are 0: an empty text that
/// can grow to `length` characters. The caller owns it.
char* CreateString(int length);

/// Stores DupString(text) in `*out`. A null text stores null and returns false; otherwise true.
bool DupStringTo(char** out, const char* text);

/// Stores CreateString(length) in `*out`; always true.
bool CreateStringTo(char** out, int length);

/// Test seam: while a hook is set, every allocation of the routines above (and of NewObject)
/// asks it first; when it answers true the allocation counts as failed and the out-of-memory
/// reaction follows. Null (the default) never refuses. Returns the previous hook.
using AllocationFailureHook = bool (*)(std::size_t size);
AllocationFailureHook SetAllocationFailureHook(AllocationFailureHook hook);

/// True when the failure hook refuses an allocation of `size` bytes.
bool IsAllocationRefused(std::size_t size);

/// `new T()` with the same out-of-memory reaction (size sizeof(T)); release with plain `delete`.
template <class T> T* NewObject() {
    T* object = IsAllocationRefused(sizeof(T)) ? nullptr : new (std::nothrow) T();
    if (object == nullptr)
        ReactToOutOfMemory(sizeof(T));
    return object;
}

#endif
