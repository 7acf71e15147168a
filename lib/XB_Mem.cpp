// Checked allocation: blocks and text copies that are never null, and the out-of-memory reaction.
#include "lib/XB_Mem.h"

#include "lib/XB_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

AllocationFailureHook g_allocationFailureHook = nullptr;

// The exception object is a plain char pointer so that handlers for void* catch it as well.
char g_outOfMemoryText[] = "Out of Memory!";

} // namespace

AllocationFailureHook SetAllocationFailureHook(AllocationFailureHook hook) {
    AllocationFailureHook previous = g_allocationFailureHook;
    g_allocationFailureHook = hook;
    return previous;
}

// With no hook set the && stops before the call, so the answer is false and the allocation goes
// ahead.
bool IsAllocationRefused(std::size_t size) {
    return g_allocationFailureHook != nullptr && g_allocationFailureHook(size);
}

void ReactToOutOfMemory(std::size_t size) {
    // %u takes an unsigned, while size_t can be wider, so the cast keeps the variadic argument in
    // step with the format.
    g_logFile.PrintfTo(stderr, "Failed to allocate %u bytes!", static_cast<unsigned>(size));
    throw static_cast<char*>(g_outOfMemoryText);
}

void* AllocBlock(unsigned size) {
    // malloc(0) may return null, which the next test would take for a failure, so a zero request
    // asks for one byte. The hook still sees the size the caller gave.
    void* block = IsAllocationRefused(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        ReactToOutOfMemory(size);
    return block;
}

void FreeBlock(void* block) {
    std::free(block);
}

char* DupString(const char* text) {
    if (text == nullptr)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(AllocBlock(static_cast<unsigned>(size)));
    std::memcpy(copy, text, size);
    return copy;
}

char* CreateString(int length) {
    auto* text = static_cast<char*>(AllocBlock(static_cast<unsigned>(length) + 1));
    text[0] = '\0';
    // For length 8 the block has 9 bytes and index 8 is the last; the bytes between the two
    // terminators stay uninitialised.
    text[length] = '\0';
    return text;
}

bool DupStringTo(char** out, const char* text) {
    *out = DupString(text);
    return text != nullptr;
}

bool CreateStringTo(char** out, int length) {
    *out = CreateString(length);
    // Failure leaves through the exception thrown below CreateString, so reaching this line
    // already means success.
    return true;
}
