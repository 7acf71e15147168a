// Tests of the in-place text edits, SplitNext, SortItems and the assertion-failure routine.
#include "lib/XB_Base.h"
#include "lib/XB_log.h"
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs the text helpers on small writable arrays and compares the results with hand-worked ones.
// The edit tests loop over tables, giving each case a fresh buffer. The SplitNext tests depend on
// call order, because a call with nullptr continues from a position that the previous call left
// behind. The SortItems test passes a struct through the untyped argument and reads it back
// afterwards. Outside Windows, the last test lets a child process fail an assertion, then reads
// the log file that the child left.
TEST(InPlaceEdits, EditInPlace) {
    struct Case {
        const char* name;
        const char* before;
        void (*edit)(char*);
        const char* after;
    };
    // The edge cases fix the limits: inserting at an index equal to the length appends (3 on
    // "abc"), chopping an empty text leaves it empty, and a cut that finds no delimiter changes
    // nothing.
    const Case cases[] = {
        {"insert middle", "abc", [](char* t) { InsertChar(t, 1, 'X'); }, "aXbc"},
        {"insert at end", "abc", [](char* t) { InsertChar(t, 3, 'X'); }, "abcX"},
        {"insert into empty", "", [](char* t) { InsertChar(t, 0, 'X'); }, "X"},
        {"append", "ab", [](char* t) { AppendChar(t, 'c'); }, "abc"},
        {"append to empty", "", [](char* t) { AppendChar(t, 'c'); }, "c"},
        {"delete first", "abc", [](char* t) { DeleteChar(t, 0); }, "bc"},
        {"delete last", "abc", [](char* t) { DeleteChar(t, 2); }, "ab"},
        {"chop", "abc", [](char* t) { ChopLastChar(t); }, "ab"},
        {"chop empty", "", [](char* t) { ChopLastChar(t); }, ""},
        {"cut at first", "a.b.c", [](char* t) { CutAtFirst(t, '.'); }, "a"},
        {"cut at last", "a.b.c", [](char* t) { CutAtLast(t, '.'); }, "a.b"},
        {"cut without hit", "abc", [](char* t) { CutAtFirst(t, '.'); }, "abc"},
        {"cut last without hit", "abc", [](char* t) { CutAtLast(t, '.'); }, "abc"},
    };
    for (const Case& c : cases) {
        // The edits work in the caller's memory, so the buffer needs spare room: "aXbc" takes 5
        // bytes where "abc" took 4.
        char buffer[16] = {};
        std::strcpy(buffer, c.before);
        c.edit(buffer);
        EXPECT_STREQ(buffer, c.after) << c.name;
    }
}

TEST(InPlaceEdits, CountAndFindLastPunct) {
    EXPECT_EQ(CountChar("a,b,,c", ','), 3);
    EXPECT_EQ(CountChar("", ','), 0);

    struct Case {
        const char* text;
        bool found;
        int position;
    };
    // In "file.txt." the final dot at index 8 wins over the one at 4, and in "a.b c" the space
    // does not count as punctuation, leaving index 1. The byte \xE9 is negative where char is
    // signed, and must still give a plain miss.
    for (const Case& c : {Case{"file.txt.", true, 8}, Case{"a.b c", true, 1},
                          Case{"abc", false, -1}, Case{"", false, -1}, Case{"x\xE9", false, -1}}) {
        // Starting from -1 means that a miss passes if the function leaves the position alone.
        int position = -1;
        EXPECT_EQ(FindLastPunct(&position, c.text), c.found) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
}

TEST(SplitNext, GivesEveryPieceIncludingEmptyOnes) {
    char text[] = "a,b,,c";
    std::vector<std::string> pieces;
    // A null pointer ends the loop, not an empty piece, so the gap between the two adjacent commas
    // still comes out as "".
    for (char* piece = SplitNext(text, ','); piece != nullptr; piece = SplitNext(nullptr, ','))
        pieces.emplace_back(piece);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(SplitNext(nullptr, ','), nullptr);

    // A trailing delimiter leaves one more, empty, piece.
    char trailing[] = "x,";
    EXPECT_STREQ(SplitNext(trailing, ','), "x");
    EXPECT_STREQ(SplitNext(nullptr, ','), "");
    EXPECT_EQ(SplitNext(nullptr, ','), nullptr);
}

TEST(SplitNext, TerminatorAsDelimiterNeverReadsPastTheText) {
    // The array holds 'a', 'b', 0, 'c', 'd', 0. Treating the inner zero as an ordinary delimiter
    // would step over it and return "cd".
    char text[] = "ab\0cd";
    EXPECT_STREQ(SplitNext(text, '\0'), "ab");
    EXPECT_EQ(SplitNext(nullptr, '\0'), nullptr);
}

TEST(SplitNext, NewTextRestartsTheSplit) {
    char first[] = "1;2;3";
    char second[] = "x;y";
    EXPECT_STREQ(SplitNext(first, ';'), "1");
    // At this point "2;3" is still unread in the first text; passing a new text drops that
    // remainder.
    EXPECT_STREQ(SplitNext(second, ';'), "x");
    EXPECT_STREQ(SplitNext(nullptr, ';'), "y");
    EXPECT_EQ(SplitNext(nullptr, ';'), nullptr);
}

TEST(SortItems, PassesTheCallerValueToEveryComparison) {
    struct Order {
        bool descending;
        int comparisons;
    };
    auto compare = [](const void* a, const void* b, void* value) {
        auto* order = static_cast<Order*>(value);
        ++order->comparisons;
        const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
        // Subtracting two comparisons gives -1, 0 or 1 without the overflow that x - y could
        // cause. Descending with x = 9 and y = 1 gives 0 - 1 = -1, so 9 sorts first.
        return order->descending ? (y > x) - (y < x) : (x > y) - (x < y);
    };
    int items[] = {3, 1, 4, 1, 5, 9, 2, 6};
    Order order{true, 0};
    SortItems(items, 8, sizeof(int), compare, &order);
    EXPECT_EQ(std::vector<int>(items, items + 8), (std::vector<int>{9, 6, 5, 4, 3, 2, 1, 1}));
    // The number of comparisons depends on the sorting algorithm, so the test asks just for proof
    // that the counter was reached through the pointer.
    EXPECT_GT(order.comparisons, 0);
    order.descending = false;
    SortItems(items, 8, sizeof(int), compare, &order);
    EXPECT_EQ(std::vector<int>(items, items + 8), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 9}));
}

#ifndef _WIN32
// POSIX only: the death test's child is a fork there, which shares the log's random name; on
// Windows it is a new process.
TEST(AssertFailed, ShowsTheBoxLogsFourLinesAndAborts) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("hm_assert_" + std::to_string(std::random_device{}()) + ".log"))
                                 .string();
    // The block runs in the child, so the log is opened there and the parent's g_logFile stays
    // untouched. The text is a regular expression matched against the child's standard error.
    EXPECT_DEATH(
        {
            g_logFile.Open(path.c_str(), false);
            AssertFailed("count > 0", "XB_File.cpp", "ReadLine", 77);
        },
        "Application Assert!: ASSERTION FAILED: 'count > 0'\r\n\tFile: 'XB_File.cpp'\r\n\t"
        "Func: 'ReadLine'\r\n\tLine: 77\r\nAborting Program!");

    std::string log;
    // Text mode matters: the lines searched for below end in a bare \n, while the log stores CR
    // LF. If the file is absent, the log text stays empty and the searches fail.
    if (FILE* file = crt::fopen(path.c_str(), "rt")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            log += static_cast<char>(c);
        std::fclose(file);
    }
    std::filesystem::remove(path);
    for (const char* line : {"- ASSERTION FAILED: 'count > 0'\n", "-      File: 'XB_File.cpp'\n",
                             "-      Func: 'ReadLine'\n", "-      Line: 77\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}
#endif

} // namespace
