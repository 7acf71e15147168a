// Tests of checked allocation: the text copies and the out-of-memory line and exception.
#include "lib/XB_Err.h"
#include "lib/XB_Mem.h"
#include "lib/XB_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Drives the allocation functions into failure by refusing one chosen size. This variable connects
// the two halves: RefuseAllocation stores the size, and RefuseOneSize compares each request with
// it. ExpectOutOfMemory then runs the failing call, checks the thrown text and returns what
// reached standard error. The last test follows the same path through the error registry, which
// allocates an incident and a message copy.
std::size_t g_refusedSize = 0;

// Matches the exact size, so other allocations made while a test runs still succeed.
bool RefuseOneSize(std::size_t size) {
    return size == g_refusedSize;
}

// Makes allocations of exactly `size` bytes fail while it lives.
class RefuseAllocation {
public:
    // The size is one global, so two objects alive together would both refuse the newer size; keep
    // one alive at a time.
    explicit RefuseAllocation(std::size_t size) {
        g_refusedSize = size;
        previous = SetAllocationFailureHook(RefuseOneSize);
    }
    ~RefuseAllocation() { SetAllocationFailureHook(previous); }
    // A copy would put the previous hook back twice, the first time while the other object still
    // counts on the refusal.
    RefuseAllocation(const RefuseAllocation&) = delete;
    RefuseAllocation& operator=(const RefuseAllocation&) = delete;

private:
    AllocationFailureHook previous;
};

// Runs `allocate`, expecting the out-of-memory exception; returns what standard error received.
template <class F> std::string ExpectOutOfMemory(F allocate) {
    CaptureStderr();
    // Stays null if nothing is thrown, which makes the comparison below fail.
    const char* thrown = nullptr;
    try {
        allocate();
    } catch (const char* text) {
        thrown = text;
    }
    std::string output = GetCapturedStderr();
    EXPECT_STREQ(thrown, "Out of Memory!");
    return output;
}

TEST(CheckedAllocation, TextCopiesHaveTheDocumentedShape) {
    EXPECT_EQ(DupString(nullptr), nullptr);

    // Empty text is not treated like null: it gives a real block holding just the terminator,
    // which has to be freed.
    char* empty = DupString("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    FreeBlock(empty);

    char* copy = DupString("hello");
    EXPECT_STREQ(copy, "hello");
    FreeBlock(copy);

    // With length 0 both checks look at the same byte, the terminator.
    for (int length : {0, 5}) {
        char* text = CreateString(length);
        EXPECT_EQ(text[0], '\0');
        EXPECT_EQ(text[length], '\0');
        FreeBlock(text);
    }

    // The non-null start proves that DupStringTo clears the pointer itself when the source is
    // null.
    char* out = reinterpret_cast<char*>(&out); // anything but null
    EXPECT_FALSE(DupStringTo(&out, nullptr));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(DupStringTo(&out, "x"));
    EXPECT_STREQ(out, "x");
    FreeBlock(out);
    EXPECT_TRUE(CreateStringTo(&out, 3));
    EXPECT_STREQ(out, "");
    FreeBlock(out);
}

TEST(CheckedAllocation, NullTextAllocatesNothing) {
    RefuseAllocation refuse(1); // would fire if DupString(nullptr) allocated a terminator
    CaptureStderr();
    EXPECT_EQ(DupString(nullptr), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(CheckedAllocation, FailureWritesOneLineAndThrows) {
    struct Case {
        const char* what;
        std::size_t refused;
        void (*allocate)();
        const char* line;
    };
    // The refused sizes include the terminator: "hello world" has 11 characters and asks for 12
    // bytes, CreateString(5) asks for 6, and "ab" asks for 3.
    const Case cases[] = {
        {"AllocBlock", 12, [] { AllocBlock(12); }, "Failed to allocate 12 bytes!\n"},
        {"DupString", 12, [] { DupString("hello world"); }, "Failed to allocate 12 bytes!\n"},
        {"CreateString", 6, [] { CreateString(5); }, "Failed to allocate 6 bytes!\n"},
        {"DupStringTo", 3,
         [] {
             char* out = nullptr;
             DupStringTo(&out, "ab");
         },
         "Failed to allocate 3 bytes!\n"},
    };
    for (const Case& c : cases) {
        RefuseAllocation refuse(c.refused);
        EXPECT_EQ(ExpectOutOfMemory(c.allocate), c.line) << c.what;
    }
}

TEST(CheckedAllocation, FailureLineIsIndentedLikeTheLog) {
    RefuseAllocation refuse(12);
    // The failure line takes its indentation from the program-wide log, even with standard error
    // as its target. The level is set back below because the log outlives this test.
    g_logFile.SetTabs(2);
    const std::string output = ExpectOutOfMemory([] { AllocBlock(12); });
    g_logFile.SetTabs(0);
    EXPECT_EQ(output, "\t\tFailed to allocate 12 bytes!\n");
}

TEST(CheckedAllocation, ExceptionIsCaughtByAnUntypedPointerHandler) {
    RefuseAllocation refuse(7);
    CaptureStderr();
    const void* thrown = nullptr;
    try {
        AllocBlock(7);
    } catch (void* pointer) {
        thrown = pointer;
    }
    GetCapturedStderr();
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(static_cast<const char*>(thrown), OUT_OF_MEMORY_TEXT);
}

TEST(CheckedAllocation, RegistryRunsOutOfMemoryTheSameWay) {
    // Starts from zero, so the count at the end covers both failed reports.
    g_errorRegistry.Clear();
    {
        RefuseAllocation refuse(sizeof(tcErrorIncident));
        const std::string line =
            ExpectOutOfMemory([] { g_errorRegistry.ReportEx(ERR_OPEN, 0, "x"); });
        EXPECT_EQ(line,
                  "Failed to allocate " + std::to_string(sizeof(tcErrorIncident)) + " bytes!\n");
    }
    {
        // The message copy asks for its length plus one.
        RefuseAllocation refuse(std::strlen("file a.txt") + 1);
        // The formatted text "file a.txt" has 10 characters, so the copy asks for 11 bytes. The
        // incident itself is allocated under a different size here, and it must still not be left
        // in the list.
        const std::string line =
            ExpectOutOfMemory([] { g_errorRegistry.ReportEx(ERR_OPEN, 0, "file %s", "a.txt"); });
        EXPECT_EQ(line, "Failed to allocate 11 bytes!\n");
    }
    // A report that ran out of memory records nothing.
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

} // namespace
