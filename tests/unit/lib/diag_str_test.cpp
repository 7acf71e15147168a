// Tests of the core text operations: bounded copy, white space, owned replacement, formatting.
#include "lib/XB_Mem.h"
#include "lib/xb_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// CopyString's limit counts characters without the terminator, so the caller's buffer needs limit
// + 1 bytes.
TEST(CoreText, CopyStringCopiesAtMostTheLimitAndTerminates) {
    struct Case {
        const char* source;
        unsigned limit;
        const char* expected;
    };
    // Limit 3 turns "abcdef" into "abc" and uses four bytes. Limit 0 still writes the terminator.
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"", 5, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        // The filler makes a stray write visible. Zeros here would hide an extra terminator.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CopyString(buffer, c.source, c.limit), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source << " limit " << c.limit;
        // Nothing is written past the terminator.
        EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '#') << c.source;
    }
}

TEST(CoreText, WhiteSpaceSkipAndTrimUseTheCLocaleSetOnly) {
    struct Case {
        const char* text;
        const char* skipped;
        const char* trimmed;
    };
    const Case cases[] = {
        {"   ", "", ""},
        {"", "", ""},
        {" \t\n\v\f\rx \t\n\v\f\r", "x \t\n\v\f\r", " \t\n\v\f\rx"},
        {"a b", "a b", "a b"},
        // Bytes above 127 (0xA0 is a no-break space in Latin-1) are never white space.
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(SkipLeadingSpace(c.text), c.skipped) << '[' << c.text << ']';
        // TrimTrailingSpace cuts in place, so it gets a writable copy instead of the literal.
        std::string copy = c.text;
        EXPECT_EQ(TrimTrailingSpace(copy.data()), copy.data());
        EXPECT_STREQ(copy.c_str(), c.trimmed) << '[' << c.text << ']';
    }
    const char blanks[] = "   ";
    // Text made only of blanks yields the address of its own terminator, not null.
    EXPECT_EQ(SkipLeadingSpace(blanks), blanks + 3);
}

TEST(CoreText, ReplaceStringFollowsTheOwnershipRules) {
    char* owned = nullptr;
    // The result tells whether a string is owned afterwards, so null over null is false without
    // being an error.
    EXPECT_FALSE(ReplaceString(&owned, nullptr));
    EXPECT_EQ(owned, nullptr);

    // A named array has a known address, so the inequality below proves that the text was copied.
    const char original[] = "first";
    EXPECT_TRUE(ReplaceString(&owned, original));
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(owned, original);
    EXPECT_STREQ(owned, "first");

    // Replacing by itself keeps the same block (a freed block would be reported by the sanitizer).
    char* same = owned;
    EXPECT_TRUE(ReplaceString(&owned, owned));
    EXPECT_EQ(owned, same);
    EXPECT_STREQ(owned, "first");

    EXPECT_TRUE(ReplaceString(&owned, "second"));
    EXPECT_STREQ(owned, "second");

    // Null drops the owned text and resets the pointer, which also leaves the test owning nothing.
    EXPECT_FALSE(ReplaceString(&owned, nullptr));
    EXPECT_EQ(owned, nullptr);
}

// FormatString's size excludes the terminator: "abc" fits size 3 and returns 3, while "abcdef" is
// cut to "abc" and returns a negative number.
TEST(CoreText, FormatStringAlwaysTerminatesAndReportsOverflowAsNegative) {
    struct Case {
        int size;
        const char* argument;
        int result; // -1 for "negative"
        const char* expected;
    };
    const Case cases[] = {
        {8, "abc", 3, "abc"}, {3, "abc", 3, "abc"}, {3, "abcdef", -1, "abc"},
        {0, "abc", -1, ""},   {0, "", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        const int result = FormatString(buffer, c.size, "%s", c.argument);
        if (c.result < 0)
            EXPECT_LT(result, 0) << c.argument << " in " << c.size;
        else
            EXPECT_EQ(result, c.result) << c.argument << " in " << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.argument << " in " << c.size;
        // With size 3 the characters take indexes 0 to 2 and the terminator at most index 3, so
        // index 4 must keep its filler.
        EXPECT_EQ(buffer[c.size + 1], '#') << "wrote past size + 1";
    }
}

} // namespace
