// Tests of the program log: line layout in a real file, opening modes, tabs, console copies.
#include "lib/XB_log.h"
#include "platform/crt.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Checks what the log writes by reading the finished file back as raw bytes and matching its lines
// against patterns that begin with this prefix, for example "12:34:56 (789) - ". Opening writes
// two lines, a banner and the date, so the first line a test prints has index 2, and closing adds
// three more. Tests that need files use a fixture with a scratch directory, while the others
// exercise a closed log, standard error or the memory queries. A log has to be closed, by Close or
// by its destructor, before its lines are counted.
const char* const PREFIX = R"(\d\d:\d\d:\d\d \(\d+\) - )";

// A file that cannot be opened gives an empty string, the same as an empty file, so callers check
// the number of lines before they index into them.
std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = crt::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.append(chunk, n);
        std::fclose(file);
    }
    return bytes;
}

// The file's lines; every line must end in the DOS text-mode CR LF.
std::vector<std::string> ReadLines(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After the loop, start is one past the last line feed, so it equals the size just when the
    // file ends in a complete line.
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_TRUE(end > start && bytes[end - 1] == '\r')
            << "line without CR LF: " << lines.size();
        // Drops the CR as well as the LF: for "ab\r\n" start is 0 and end is 3, giving length 2.
        // The condition keeps a lone line feed from making the unsigned length wrap around.
        lines.push_back(bytes.substr(start, end > start ? end - start - 1 : 0));
    }
    EXPECT_EQ(start, bytes.size()) << "unterminated last line";
    return lines;
}

std::string ReadStream(FILE* stream) {
    // The log has just written to this stream; C requires a reposition between writing and
    // reading, and the text has to be read from its beginning.
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

void WriteBytes(const std::string& path, const char* bytes) {
    // Binary mode stores the caller's "\r\n" unchanged on any platform, which ReadLines depends
    // on.
    FILE* file = crt::fopen(path.c_str(), "wb");
    // A fatal assertion returns from this helper alone; the calling test goes on.
    ASSERT_NE(file, nullptr) << path;
    std::fputs(bytes, file);
    std::fclose(file);
}

class LogFileOnDisk : public testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::MakeScratchDirectory("hm_log_");
        // An empty path means that the directory could not be made. The fatal failure here makes
        // the framework skip the test body, so no test writes to a path relative to nothing.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { testsupport::RemoveScratchDirectory(dir); }
    std::string PathOf(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

TEST(LogFileClosed, WritesGoNowhereExceptTheStreamCopy) {
    tcLogFile log;
    EXPECT_FALSE(log.IsOpen());
    // Printf reports failure on a closed log, whereas PrintfTo below reports success: without a
    // file, its result depends on the stream copy, and a null stream leaves nothing that could
    // fail.
    EXPECT_FALSE(log.Printf("nothing %d", 1));
    EXPECT_FALSE(log.Close());

    CaptureStderr();
    EXPECT_TRUE(log.PrintfTo(nullptr, "nothing"));
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(LogFileClosed, StreamCopyIsIndentedByTabs) {
    struct Case {
        int tabs;
        const char* expected;
    };
    // The copy carries the tabs and a final newline but no time prefix, even though no file is
    // open.
    for (const Case& c : {Case{0, "Failed to allocate 20 bytes!\n"},
                          Case{2, "\t\tFailed to allocate 20 bytes!\n"}}) {
        tcLogFile log;
        log.SetTabs(c.tabs);
        CaptureStderr();
        EXPECT_TRUE(log.PrintfTo(stderr, "Failed to allocate %u bytes!", 20u));
        EXPECT_EQ(GetCapturedStderr(), c.expected) << "tabs " << c.tabs;
    }
}

TEST(LogFileClosed, TabsStayWithinZeroToTwenty) {
    tcLogFile log;
    // Twenty-five steps from zero would reach 25; the level stops at 20.
    for (int i = 0; i < 25; ++i)
        log.IncTabs();
    EXPECT_EQ(log.GetTabs(), 20);
    log.SetTabs(0);
    log.DecTabs();
    EXPECT_EQ(log.GetTabs(), 0);

    struct Case {
        int from, level, expected;
    };
    // SetTabs ignores a level outside 0 to 20 instead of clamping it: from 5, asking for 21 leaves
    // 5, not 20. The limits 20 and 0 themselves are accepted.
    for (const Case& c : {Case{5, 21, 5}, Case{5, -1, 5}, Case{5, 20, 20}, Case{5, 0, 0}}) {
        log.SetTabs(c.from);
        log.SetTabs(c.level);
        EXPECT_EQ(log.GetTabs(), c.expected) << "SetTabs(" << c.level << ")";
    }
}

TEST_F(LogFileOnDisk, LinesHaveTimeClockTabsAndText) {
    const std::string path = PathOf("layout.log");
    tcLogFile log;
    ASSERT_TRUE(log.Open(path.c_str(), false));
    // Set after Open, so that the banner and date lines stay without tabs, and put back to 0
    // before Close for the same reason.
    log.SetTabs(2);
    EXPECT_TRUE(log.Printf("value %d of %s", 42, "x"));
    log.SetTabs(0);
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.IsOpen());

    const std::vector<std::string> lines = ReadLines(path);
    // Two opening lines, one printed line and three closing lines.
    ASSERT_EQ(lines.size(), 6u);
    const std::string p = PREFIX;
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(p + "==================== Opened Logfile .*layout\\.log ================")))
        << lines[0];
    // The full path is compared as plain text, because it may contain characters that mean
    // something else in a regular expression; the pattern above names just the end of it.
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(p + R"(The current date is [A-Z][a-z]+, \d\d of [A-Z][a-z]+, \d{4}\.)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(p + "\t\tvalue 42 of x"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(p + "Closing Log File\\.\\.\\.")))
        << lines[3];

    std::smatch memory;
    ASSERT_TRUE(std::regex_match(
        lines[4], memory, std::regex(p + R"(Used/Free/Total Memory: (\d+)/(\d+)/(\d+) bytes)")))
        << lines[4];
    // The three captured groups follow the order of the label: used, free, total. Just their
    // bounds are checked, because the real figures vary with the host.
    const unsigned long used = std::stoul(memory[1]), freeBytes = std::stoul(memory[2]),
                        total = std::stoul(memory[3]);
    EXPECT_GT(total, 0u);
    EXPECT_LE(used, total);
    EXPECT_LE(freeBytes, total);
    EXPECT_TRUE(std::regex_match(
        lines[5], std::regex(p + "Heap Status: Status Not Defined in Current System")))
        << lines[5];
}

TEST_F(LogFileOnDisk, CloseResetsTabsAndIndentsItsOwnLines) {
    const std::string path = PathOf("tabs.log");
    tcLogFile log(path.c_str(), false);
    ASSERT_TRUE(log.IsOpen());
    // Close must write its own lines with the three tabs still in force and reset the level
    // afterwards; resetting first would lose the indentation expected below.
    log.SetTabs(3);
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(log.GetTabs(), 0);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(std::string(PREFIX) + "\t\t\tClosing Log File\\.\\.\\.")))
        << lines[2];
}

TEST_F(LogFileOnDisk, AppendKeepsOldContentAndTruncateEmptiesIt) {
    struct Case {
        bool append;
        bool keepsOld;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        const std::string path = PathOf("mode.log");
        WriteBytes(path, "old content\r\n");
        {
            // The log lives in an inner block so that its destructor closes the file before
            // ReadLines looks at it.
            tcLogFile log(path.c_str(), c.append);
            ASSERT_TRUE(log.IsOpen());
        }
        const std::vector<std::string> lines = ReadLines(path);
        ASSERT_FALSE(lines.empty());
        // When the old line is kept it takes index 0 and pushes the banner to index 1; after
        // truncation the banner comes first.
        const std::size_t banner = c.keepsOld ? 1 : 0;
        EXPECT_EQ(lines[0] == "old content", c.keepsOld) << "append " << c.append;
        ASSERT_GT(lines.size(), banner);
        EXPECT_NE(lines[banner].find("Opened Logfile"), std::string::npos) << "append " << c.append;
    }
}

TEST_F(LogFileOnDisk, OpenOnAnOpenLogClosesTheOldFileFirst) {
    const std::string first = PathOf("first.log"), second = PathOf("second.log");
    tcLogFile log(first.c_str(), false);
    log.Printf("in first");
    // There is no Close before this second Open. The six lines expected in the first file show
    // that Open wrote the usual closing lines there before switching.
    ASSERT_TRUE(log.Open(second.c_str(), false));
    log.Printf("in second");
    ASSERT_TRUE(log.Close());

    const std::vector<std::string> old = ReadLines(first);
    ASSERT_EQ(old.size(), 6u);
    EXPECT_NE(old[2].find("in first"), std::string::npos);
    EXPECT_NE(old[3].find("Closing Log File..."), std::string::npos);
    EXPECT_NE(old[4].find("Used/Free/Total Memory: "), std::string::npos);
    EXPECT_NE(old[5].find("Heap Status: "), std::string::npos);

    const std::vector<std::string> now = ReadLines(second);
    ASSERT_EQ(now.size(), 6u);
    EXPECT_NE(now[0].find("Opened Logfile"), std::string::npos);
    EXPECT_NE(now[2].find("in second"), std::string::npos);
}

TEST_F(LogFileOnDisk, OpenFailureLeavesTheLogClosed) {
    tcLogFile log;
    // The parent directories do not exist, so the file cannot be created.
    EXPECT_FALSE(log.Open(PathOf("missing/dir/x.log").c_str(), false));
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFileOnDisk, PrintfToWritesPrefixedLineToFileAndPlainCopyToStream) {
    const std::string path = PathOf("copy.log");
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    tcLogFile log(path.c_str(), false);
    log.SetTabs(1);
    EXPECT_TRUE(log.PrintfTo(stream, "Failed to allocate %u bytes!", 24u));
    // Read before fclose, because a tmpfile disappears when it is closed. The stream gets a bare
    // \n, while the same line in the file ends in CR LF.
    EXPECT_EQ(ReadStream(stream), "\tFailed to allocate 24 bytes!\n");
    std::fclose(stream);
    log.Close();

    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(std::string(PREFIX) + "\tFailed to allocate 24 bytes!")))
        << lines[2];
}

TEST(LogFileWriteFailure, StreamGetsNothingWhenTheFileLineFails) {
    // Every write to /dev/full fails when it is flushed.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this host";
    tcLogFile log;
    EXPECT_FALSE(log.Open("/dev/full", false)); // the banner cannot be written ...
    EXPECT_TRUE(log.IsOpen());                  // ... but the file stays open
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // The file line is tried first, and its failure holds back the stream copy as well, so the two
    // outputs do not drift apart.
    EXPECT_FALSE(log.PrintfTo(stream, "copy %d", 1));
    EXPECT_EQ(ReadStream(stream), "");
    std::fclose(stream);
    EXPECT_FALSE(log.Printf("line"));
    // The result is not checked, as the closing lines cannot reach this device either; what counts
    // is that the log ends up closed.
    log.Close();
    EXPECT_FALSE(log.IsOpen());
}

std::string g_hookText;

// The hook is a plain function and has no place for state, so it gathers its text in a global.
// Each call adds the raw format and the expanded text, such as "n=%d|n=7;", which shows that both
// reached it intact.
void RecordLine(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    g_hookText += std::string(format) + "|" + text + ";";
}

TEST_F(LogFileOnDisk, LineHookSeesFormatAndArgumentsOfFileLinesOnly) {
    const std::string path = PathOf("hook.log");
    tcLogFile log;
    log.SetLineHook(RecordLine);
    ASSERT_TRUE(log.Open(path.c_str(), false));
    // The hook was in place while the log opened, so whatever it recorded for the opening lines is
    // thrown away here.
    g_hookText.clear();
    log.Printf("n=%d", 7);
    FILE* stream = std::tmpfile();
    log.PrintfTo(stream, "s=%s", "v");
    std::fclose(stream);
    // PrintfTo's file line reaches the hook once; its stream copy does not.
    EXPECT_EQ(g_hookText, "n=%d|n=7;s=%s|s=v;");
    // Removing the hook before Close keeps the closing lines out of the global text.
    log.SetLineHook(nullptr);
    log.Close();
}

TEST(MemoryQueries, FiguresAreConsistent) {
    // Each figure comes from its own call, so used and free are compared with the total but not
    // added up.
    unsigned long total = 0, freeBytes = 0, used = 0;
    EXPECT_TRUE(GetTotalMemory(&total));
    EXPECT_TRUE(GetFreeMemory(&freeBytes));
    EXPECT_TRUE(GetUsedMemory(&used));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    EXPECT_LE(used, total);
}

TEST(MemoryQueries, HeapStatusTexts) {
    EXPECT_EQ(GetHeapStatus(), -10);
    EXPECT_STREQ(GetHeapStatusText(), "Status Not Defined in Current System");
    struct Case {
        int status;
        const char* text;
    };
    // Codes without a text of their own, here 2 and -1, share one error text.
    for (const Case& c :
         {Case{1, "Ok"}, Case{0, "Corrupt"}, Case{-9, "Empty or not Initialized"},
          Case{-10, "Status Not Defined in Current System"}, Case{2, "Error, Invalid Heap Status"},
          Case{-1, "Error, Invalid Heap Status"}})
        EXPECT_STREQ(GetHeapStatusText(c.status), c.text) << c.status;
}

} // namespace
