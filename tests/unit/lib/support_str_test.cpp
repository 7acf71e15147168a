// Tests of the text library beyond the core operations: searches, tests, splitting, comparing.
#include "lib/XB_Mem.h"
#include "lib/xb_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// Checks the text helpers through tables of inputs and expected results, with the weight on edge
// cases: empty and null texts, bytes above 127, NULs inside data and overlapping matches. Searches
// are judged by the offset of the pointer they return. Helpers that change their text get a
// writable array, and outputs are set beforehand so that an unwanted or missing write shows. The
// last test owns heap blocks, which it gets from the library and must give back to it.
TEST(BufferSearch, FindsTheFirstMatchFromTheStart) {
    const char data[] = "aaab\0xaAB"; // 9 bytes, a NUL inside
    // The literal's own ending NUL is left out, so the 9 bytes are a a a b NUL x a A B at offsets
    // 0 to 8.
    const unsigned length = sizeof data - 1;
    // Patterns may hold NULs, so they carry their lengths.
    struct ByteCase {
        std::string pattern;
        unsigned start;
        int offset;
        int offsetNoCase;
    };
    // "aab" at offset 1 needs a fresh try from the second byte after the first try fails at the
    // third. From start 2 only the search without case finds it, as "aAB" at 6. A pattern longer
    // than the data, or a start at or past its end, finds nothing.
    const ByteCase byteCases[] = {
        {"aab", 0, 1, 1},
        {"aab", 2, -1, 6},
        {std::string("b\0x", 3), 0, 3, 3},
        {"AB", 0, 7, 2},
        {std::string(data, length), 0, 0, 0},
        {std::string(data, length) + "c", 0, -1, -1},
        {"a", 9, -1, -1},
        {"a", 10, -1, -1},
    };
    for (const ByteCase& c : byteCases) {
        const auto patternLength = static_cast<unsigned>(c.pattern.size());
        const char* found = FindInBuffer(data, c.pattern.data(), length, patternLength, c.start);
        EXPECT_EQ(found == nullptr ? -1 : found - data, c.offset) << c.pattern << " @" << c.start;
        const char* foundNoCase =
            FindInBufferNoCase(data, c.pattern.data(), length, patternLength, c.start);
        EXPECT_EQ(foundNoCase == nullptr ? -1 : foundNoCase - data, c.offsetNoCase)
            << c.pattern << " @" << c.start;
    }
    EXPECT_EQ(FindInBuffer(data, "a", length, 0, 0), nullptr) << "empty pattern";
}

TEST(TextSearch, FindNoCaseAndCountOccurrences) {
    const char* text = "Halven Moor halven";
    EXPECT_EQ(FindNoCase(text, "MOOR"), text + 7);
    // The match may span words: "n m" begins at the last letter of the first word, offset 5.
    EXPECT_EQ(FindNoCase(text, "n m"), text + 5);
    EXPECT_EQ(FindNoCase(text, "moors"), nullptr);
    // An empty pattern is not found, unlike with strstr, which would return the start of the text.
    EXPECT_EQ(FindNoCase(text, ""), nullptr);
    EXPECT_EQ(FindNoCase("\xE6", "\xC6"), nullptr) << "bytes above 127 have no case";

    // Matches may overlap: "aa" starts at offsets 0, 1 and 2 of "aaaa".
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 3);
    EXPECT_EQ(CountOccurrences("abcabc", "bc"), 2);
    EXPECT_EQ(CountOccurrences("abc", "x"), 0);
    EXPECT_EQ(CountOccurrences("abc", ""), 0);
}

TEST(TextTests, CharacterClasses) {
    struct Case {
        const char* text;
        bool decimal, integer, digits, printable;
    };
    // An empty text passes all four tests. The decimal and integer tests skip white space, even
    // between digits, and accept no sign or exponent; decimal allows one dot and is content with
    // the dot alone. The digit test takes digits only, and a tab is not printable.
    const Case cases[] = {
        {"", true, true, true, true},          {"123", true, true, true, true},
        {" 12 3\t", true, true, false, false}, {"1.5", true, false, false, true},
        {".", true, false, false, true},       {"1.5.", false, false, false, true},
        {"-1", false, false, false, true},     {"1e3", false, false, false, true},
        {"\xB2", false, false, false, false}, // superscript two is no digit here
        {"a~", false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDecimalString(c.text), c.decimal) << '"' << c.text << '"';
        EXPECT_EQ(IsIntegerString(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(IsDigitString(c.text), c.digits) << '"' << c.text << '"';
        EXPECT_EQ(IsPrintableString(c.text), c.printable) << '"' << c.text << '"';
    }
}

TEST(SplitAtSeparator, TrimsBothPartsAndCutsTheComment) {
    struct Case {
        const char* line;
        char comment;
        bool found;
        const char* left;
        const char* right; // null: not set
    };
    // The comment is cut at its last mark, not its first, so "a=b;c;d" keeps "b;c"; mark 0 turns
    // this off. The cut comes before the search for the separator, which is why the '=' inside the
    // all-comment line is not found. The first separator splits, so "a=b=c" gives "b=c" on the
    // right.
    const Case cases[] = {
        {" key = value ", 0, true, "key", "value"},
        {"a=b;c;d", ';', true, "a", "b;c"},
        {"a=b;c;d", 0, true, "a", "b;c;d"},
        {"  no separator  ", 0, false, "no separator", nullptr},
        {"x = ", 0, true, "x", ""},
        {"=v", 0, true, "", "v"},
        {"a=b=c", 0, true, "a", "b=c"},
        {"; all comment = x", ';', false, "", nullptr},
    };
    for (const Case& c : cases) {
        char line[64];
        // The function takes a writable line, and string literals must not be changed, so each
        // case works on a copy.
        std::strcpy(line, c.line);
        char* left = nullptr;
        char* right = nullptr;
        EXPECT_EQ(SplitAtSeparator(&left, &right, line, '=', c.comment), c.found) << c.line;
        ASSERT_NE(left, nullptr) << c.line;
        EXPECT_STREQ(left, c.left) << c.line;
        // Without a separator the right pointer keeps its null, while the left one still gets the
        // trimmed text.
        if (c.right == nullptr) {
            EXPECT_EQ(right, nullptr) << c.line;
        } else {
            ASSERT_NE(right, nullptr) << c.line;
            EXPECT_STREQ(right, c.right) << c.line;
        }
    }
}

TEST(Booleans, ParseBoolAndStringToBool) {
    struct Case {
        const char* text;
        bool understood;
        bool value; // when understood
    };
    // Unlike in ParseBoolParam, any nonzero number is true, so "-3" passes, and an empty text is
    // refused. Leading blanks are allowed before a number, but the trailing one in "1 " is not.
    const Case cases[] = {
        {"TRUE", true, true},    {"true", true, true}, {"False", true, false}, {"0x10", true, true},
        {"0", true, false},      {"010", true, true},  {"-3", true, true},     {" 7", true, true},
        {"12abc", false, false}, {"", false, false},   {"yes", false, false},  {"1 ", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        const char* shown = c.text != nullptr ? c.text : "<null>";
        // Running each text with both start values shows that a refused one leaves the output
        // alone, whichever value it held.
        for (const bool before : {false, true}) {
            bool value = before;
            EXPECT_EQ(ParseBool(&value, c.text), c.understood) << shown;
            EXPECT_EQ(value, c.understood ? c.value : before) << shown;
        }
        // StringToBool cannot report a failure: a text that is not understood is simply false.
        EXPECT_EQ(StringToBool(c.text), c.understood && c.value) << shown;
    }
}

TEST(Comparisons, NullTextsCompareLikeEmptyOnes) {
    EXPECT_EQ(CompareStrings(nullptr, "", true), 0);
    EXPECT_EQ(CompareStrings(nullptr, nullptr, false), 0);
    EXPECT_LT(CompareStrings(nullptr, "a", true), 0);
    EXPECT_GT(CompareStrings("a", nullptr, true), 0);
    // 0xE6 as a signed byte is -26, which is below the 0 that ends the empty text, so the null
    // text compares greater.
    EXPECT_GT(CompareStrings(nullptr, "\xE6", true), 0) << "bytes above 127 as signed bytes";
    EXPECT_EQ(CompareStrings("Abc", "aBC", false), 0);
    EXPECT_NE(CompareStrings("Abc", "aBC", true), 0);
    EXPECT_LT(CompareStrings("abc", "abd", true), 0);

    // Here null and empty are different, though CompareStrings above calls them equal; two nulls
    // do not differ.
    EXPECT_TRUE(StringsDiffer(nullptr, "", true));
    EXPECT_TRUE(StringsDiffer("", nullptr, false));
    EXPECT_FALSE(StringsDiffer(nullptr, nullptr, true));
    EXPECT_FALSE(StringsDiffer("Z.CFG", "z.cfg", false));
    EXPECT_TRUE(StringsDiffer("Z.CFG", "z.cfg", true));

    // Only the length of the shorter text is compared, so an empty text matches anything.
    EXPECT_EQ(ComparePrefixNoCase("abc", "ABCD"), 0);
    EXPECT_EQ(ComparePrefixNoCase("ABCD", "abc"), 0);
    EXPECT_EQ(ComparePrefixNoCase("", "x"), 0);
    EXPECT_EQ(ComparePrefixNoCase("abd", "ABC"), 'D' - 'C');
    // The result is the difference of the upper-case letters: 91 - 66 = 25. Folding to lower case
    // would give 91 - 98 = -7 and turn the order round.
    EXPECT_EQ(ComparePrefixNoCase("a[", "AB"), '[' - 'B');
}

TEST(Lines, CountingAndLengths) {
    struct Case {
        const char* text;
        int lines, first, longest;
    };
    // There is one line more than there are newlines, so an empty text has one and "abc\n" has
    // two. A carriage return counts towards the length: the first line of "ab\r\ncde" is 3 long.
    const Case cases[] = {
        {"", 1, 0, 0},           {"abc", 1, 3, 3},  {"abc\n", 2, 3, 3},
        {"a\nbcd\nef", 3, 1, 3}, {"\n\n", 3, 0, 0}, {"ab\r\ncde", 2, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountLines(c.text), c.lines) << c.text;
        EXPECT_EQ(LineLength(c.text), c.first) << c.text;
        EXPECT_EQ(LongestLineLength(c.text), c.longest) << c.text;
    }
}

TEST(CapitalizeWords, UpperCasesTheFirstLetterOfEachWord) {
    char text[] = "the\tcd-rom drive  d: \xE6x 1st";
    EXPECT_EQ(CapitalizeWords(text), text);
    // A word starts after white space, so the "rom" after the hyphen stays small. A word that
    // starts with a digit or a byte above 127 is left as it is, including the x after 0xE6.
    EXPECT_STREQ(text, "The\tCd-rom Drive  D: \xE6x 1st");
}

TEST(AsciiLowerCase, LowersOnlyTheAsciiLetters) {
    // Latin-1 gives 0xC0 the small form 0xE0, so lowering by locale could change that byte; here
    // it has to stay.
    const std::pair<std::string, std::string> cases[] = {
        {"HALVEN.EXE", "halven.exe"},
        {"@AZ[`az{", "@az[`az{"},                 // the neighbours of both letter ranges stay
        {"CAF\xC3\x89 \xC0", "caf\xC3\x89 \xC0"}, // UTF-8 and Latin-1 bytes stay
        {"", ""},
    };
    for (const auto& [text, lowered] : cases)
        EXPECT_EQ(AsciiLowerCase(text), lowered) << text;
}

TEST(ResizeStringBuffer, ReplacesTheBlockWithAnEmptyText) {
    char* owned = DupString("old text");
    // The old text is not kept. The pointer is passed by address because the block is replaced,
    // and any copy of the old pointer must not be used afterwards.
    EXPECT_TRUE(ResizeStringBuffer(&owned, 20));
    ASSERT_NE(owned, nullptr);
    EXPECT_STREQ(owned, "");
    // Size 20 means 20 characters plus the ending NUL at index 20, which the fill below leaves in
    // place.
    EXPECT_EQ(owned[20], '\0');
    std::memset(owned, 'x', 20); // all of it is usable
    FreeBlock(owned);

    owned = nullptr;
    // A null pointer is a valid start, and size 0 still yields a block that holds the ending NUL
    // and has to be freed.
    EXPECT_TRUE(ResizeStringBuffer(&owned, 0));
    ASSERT_NE(owned, nullptr);
    EXPECT_STREQ(owned, "");
    FreeBlock(owned);
}

} // namespace
