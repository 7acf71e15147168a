// Tests of the file helpers on real files of a scratch drive.
#include "lib/XB_File.h"
#include "lib/XB_Mem.h"
#include "lib/XB_log.h"
#include "support_fixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using FileHelpers = ScratchDrive;

// --- ReadLine -------------------------------------------------------------------------------

struct LineStep {
    // Counts characters without the terminator, so the buffer must hold maximum + 1 bytes.
    unsigned maximum;
    // 0 is a line whose line feed was consumed, 1 a piece cut at the maximum, 2 the end of the
    // file, and -1 a failed call.
    int result;
    const char* text; // expected buffer after the call; null: the buffer is untouched
};

struct LineCase {
    const char* name;
    std::string content;
    // Decides whether CR LF reaches ReadLine as two characters or as one line feed.
    const char* mode;
    // The steps run in order on one stream, each going on where the one before it stopped.
    std::vector<LineStep> steps;
};

TEST_F(FileHelpers, ReadLineResultsFollowTheLineEnds) {
    // The maximum is tested before the line feed is looked for. In "abc\nd\n" with maximum 3, the
    // first call stops after "abc" and returns 1, the second finds only the line feed and returns
    // 0 with empty text, and the third returns "d". The end of the file is reported once as 2,
    // with whatever text was left, and a further call then fails with -1.
    const LineCase cases[] = {
        {"last line without line feed",
         "ab\ncd",
         "rb",
         {{80, 0, "ab"}, {80, 2, "cd"}, {80, -1, nullptr}}},
        {"ends right after a line feed",
         "ab\n",
         "rb",
         {{80, 0, "ab"}, {80, 2, ""}, {80, -1, nullptr}}},
        {"empty stream", "", "rb", {{80, 2, ""}, {80, -1, nullptr}}},
        {"line of exactly the maximum", "abc\nd\n", "rb", {{3, 1, "abc"}, {3, 0, ""}, {3, 0, "d"}}},
        {"long line in pieces", "abcde\n", "rb", {{2, 1, "ab"}, {2, 1, "cd"}, {2, 0, "e"}}},
        {"binary keeps the carriage return",
         "ab\r\ncd\r\n",
         "rb",
         {{80, 0, "ab\r"}, {80, 0, "cd\r"}, {80, 2, ""}}},
        {"text mode folds CR LF",
         "ab\r\ncd\r\n",
         "rt",
         {{80, 0, "ab"}, {80, 0, "cd"}, {80, 2, ""}}},
        {"lone carriage return is a character", "a\rb\n", "rt", {{80, 0, "a\rb"}}},
        {"maximum 0 stores nothing", "\nxy\n", "rb", {{0, 0, ""}, {0, 1, ""}, {80, 0, "xy"}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("t:\\lines.txt", c.content);
        FILE* stream = crt::fopen("t:\\lines.txt", c.mode);
        ASSERT_NE(stream, nullptr);
        for (const LineStep& step : c.steps) {
            char buffer[90];
            std::memset(buffer, '#', sizeof buffer);
            // The last byte ends the filler, so a failing string comparison cannot run off the
            // buffer.
            buffer[sizeof buffer - 1] = '\0';
            // Cleared at every step, so the count and the newest incident below belong to this
            // call alone.
            g_errorRegistry.Clear();
            EXPECT_EQ(ReadLine(stream, buffer, step.maximum), step.result);
            if (step.text == nullptr) {
                // A call past the end must not even store an empty string, so the caller keeps its
                // earlier text.
                EXPECT_EQ(buffer[0], '#') << "buffer touched";
                EXPECT_EQ(Newest().code, ERR_READ);
                EXPECT_EQ(MessageOf(Newest()),
                          "Could not read line, already at the end of the file!");
            } else {
                EXPECT_STREQ(buffer, step.text);
                // Nothing beyond the terminator is written.
                EXPECT_EQ(buffer[std::strlen(step.text) + 1], '#');
                EXPECT_EQ(g_errorRegistry.GetCount(), 0);
            }
        }
        std::fclose(stream);
    }
}

TEST_F(FileHelpers, ReadLineWithoutBufferSkipsALine) {
    WriteBytes("t:\\lines.txt", "a rather long line to skip\nkeep\n");
    FILE* stream = crt::fopen("t:\\lines.txt", "rb");
    ASSERT_NE(stream, nullptr);
    // Without a buffer the maximum does not split the line: all 26 characters and the line feed
    // are consumed in one call, although the maximum is 4.
    EXPECT_EQ(ReadLine(stream, nullptr, 4), READLINE_LINE);
    char buffer[16];
    // Reading "keep" at once shows that no rest of the skipped line was left in the stream.
    EXPECT_EQ(ReadLine(stream, buffer, 15), READLINE_LINE);
    EXPECT_STREQ(buffer, "keep");
    std::fclose(stream);
}

TEST_F(FileHelpers, ReadLineReportsAReadError) {
    // A write-only stream makes the read itself fail. The result is the same as for reading past
    // the end, so only the incident code, ERR_SYSTEM against ERR_READ, tells the two apart.
    FILE* stream = crt::fopen("t:\\out.txt", "wb"); // cannot be read
    ASSERT_NE(stream, nullptr);
    char buffer[16];
    EXPECT_EQ(ReadLine(stream, buffer, 15), READLINE_FAILED);
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(MessageOf(Newest()), "Failed to read line from file!");
    EXPECT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(std::fclose(stream), 0) << "the caller's stream stays open";
}

TEST_F(FileHelpers, OpeningAndCuttingALineAreLogged) {
    WriteBytes("t:\\lines.txt", "abc\n");
    ASSERT_TRUE(g_logFile.Open("t:\\support.log", false));
    FILE* stream = OpenFileStream("t:\\lines.txt", "rb");
    ASSERT_NE(stream, nullptr);
    char buffer[8];
    // "abc" fills the maximum of 3 before the line feed is seen, which counts as a cut and is what
    // puts the ReadLine() entry in the log.
    EXPECT_EQ(ReadLine(stream, buffer, 3), READLINE_TRUNCATED);
    std::fclose(stream);
    // The log is closed before it is read back, so that no entry is still waiting in a buffer.
    ASSERT_TRUE(g_logFile.Close());
    const std::string log = ReadBytes("t:\\support.log");
    EXPECT_NE(log.find("Opened file 't:\\lines.txt' in mode 'rb'..."), std::string::npos) << log;
    EXPECT_NE(log.find("ReadLine() - Maximum string length 3 reached!"), std::string::npos) << log;
}

// --- Directories ----------------------------------------------------------------------------

TEST_F(FileHelpers, CreateDirectoryPathOnAnExistingPathCreatesAndRecordsNothing) {
    ASSERT_EQ(crt::mkdir("t:\\a"), 0);
    ASSERT_EQ(crt::mkdir("t:\\a\\b"), 0);
    ASSERT_EQ(crt::chdir("t:\\a"), 0);
    // From t:\a these are an absolute path, the same in other case with a trailing separator, a
    // relative path, one rooted on the current drive, and the empty path, which names no level to
    // create and so succeeds.
    for (const char* path : {"t:\\a\\b", "T:\\A\\B\\", "b", "\\a", ""}) {
        EXPECT_TRUE(CreateDirectoryPath(path)) << path;
        EXPECT_EQ(g_errorRegistry.GetCount(), 0) << path;
        // The current directory is process-wide state, so it must be the same after the call as
        // before it.
        EXPECT_EQ(CurrentDirectory(), "t:\\a") << path;
    }
}

TEST_F(FileHelpers, CreateDirectoryPathCreatesMissingLevelsAndLeavesOneIncidentEach) {
    ASSERT_EQ(crt::mkdir("t:\\a"), 0);
    ASSERT_EQ(crt::chdir("t:\\a"), 0);
    // Each missing level first fails to be entered, which records ENOENT, and is then created.
    // Success therefore leaves two incidents here, and a caller cannot take an empty registry as
    // the sign of success.
    EXPECT_TRUE(CreateDirectoryPath("t:\\a\\new1\\new2"));
    EXPECT_TRUE(std::filesystem::is_directory(hostRoot_ + "/a/new1/new2"));
    EXPECT_EQ(CurrentDirectory(), "t:\\a");
    ASSERT_EQ(g_errorRegistry.GetCount(), 2);
    // Index 0 is the newest incident, so the level created last comes first.
    const tcErrorIncident* second = g_errorRegistry.GetIncident(0);
    const tcErrorIncident* first = g_errorRegistry.GetIncident(1);
    EXPECT_EQ(first->code, ERR_SYSTEM);
    EXPECT_EQ(first->subCode, ENOENT);
    EXPECT_STREQ(first->message, "Directory 'new1' is not valid!");
    EXPECT_EQ(second->code, ERR_SYSTEM);
    EXPECT_STREQ(second->message, "Directory 'new2' is not valid!");
}

TEST_F(FileHelpers, CreateDirectoryPathWalksEachKindOfPathFromItsStart) {
    ASSERT_EQ(crt::mkdir("t:\\cwd"), 0);
    struct Case {
        const char* path;
        const char* created; // host path below the scratch root
    };
    const Case cases[] = {
        {"rel1\\rel2", "cwd/rel1/rel2"},           // from the current directory
        {"\\rooted1\\rooted2", "rooted1/rooted2"}, // from the root of the current drive
        {"t:\\drive1", "drive1"},                  // from the root of its drive
        {"t:\\\\runs\\\\of\\", "runs/of"},         // repeated and trailing separators
    };
    for (const Case& c : cases) {
        // Set again for each case, because the relative and the rooted path are resolved against
        // the current directory and its drive.
        ASSERT_EQ(crt::chdir("t:\\cwd"), 0);
        EXPECT_TRUE(CreateDirectoryPath(c.path)) << c.path;
        EXPECT_TRUE(std::filesystem::is_directory(hostRoot_ + "/" + c.created)) << c.path;
        EXPECT_EQ(CurrentDirectory(), "t:\\cwd") << c.path;
    }
}

TEST_F(FileHelpers, CreateDirectoryPathFailsOnALevelThatIsAFile) {
    WriteBytes("t:\\plain", "x");
    ASSERT_EQ(crt::mkdir("t:\\a"), 0);
    ASSERT_EQ(crt::chdir("t:\\a"), 0);
    // Entering 'plain' fails because it is a file, and creating it then fails with EEXIST because
    // the name is taken.
    EXPECT_FALSE(CreateDirectoryPath("t:\\plain\\below"));
    EXPECT_EQ(Newest().code, ERR_OPEN);
    EXPECT_EQ(Newest().subCode, EEXIST);
    EXPECT_EQ(MessageOf(Newest()), "Failed to create the directory 'plain'!");
    EXPECT_EQ(CurrentDirectory(), "t:\\a");
    // Had the walk gone on after the failed level, 'below' would have been created in the
    // directory it was still standing in, t:\a.
    EXPECT_FALSE(std::filesystem::exists(hostRoot_ + "/a/below"));
}

TEST_F(FileHelpers, CreateDirectoryPathRefusesNullUnmappedAndOverlongPaths) {
    // Null is refused before anything is tried, so unlike the other refusals it leaves no
    // incident.
    EXPECT_FALSE(CreateDirectoryPath(nullptr));
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    // With no drive behind the letter, the walk already fails at the drive root. That is why the
    // message names 'q:\' and not the whole path.
    drives::ClearDrive('q');
    EXPECT_FALSE(CreateDirectoryPath("q:\\x"));
    EXPECT_EQ(MessageOf(Newest()), "Directory 'q:\\' is not valid!");
    EXPECT_EQ(CurrentDirectory(), "t:\\");

    // Cutting the path to fit the buffer would create a different directory.
    const std::string longPath = "t:\\" + std::string(300, 'x');
    g_errorRegistry.Clear();
    // The path has 3 + 300 = 303 characters, over the limit of 259, and is refused as a whole
    // before the first level is made.
    EXPECT_FALSE(CreateDirectoryPath(longPath.c_str()));
    EXPECT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest().code, ERR_OVERFLOW);
    EXPECT_NE(MessageOf(Newest()).find("is longer than 259 characters"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(hostRoot_));
}

TEST_F(FileHelpers, IsDirectoryAnswersWithoutMovingTheCurrentDirectory) {
    ASSERT_EQ(crt::mkdir("t:\\dir"), 0);
    WriteBytes("t:\\file", "x");
    struct Case {
        const char* path;
        bool directory;
    };
    // The empty path is no directory here, although CreateDirectoryPath accepts it. "DIR" is
    // relative and matches without regard to case.
    const Case cases[] = {{"t:\\dir", true},   {"DIR", true},          {"t:\\", true},
                          {"t:\\file", false}, {"t:\\missing", false}, {"", false}};
    for (const Case& c : cases) {
        // Each rejected path leaves an incident, which would otherwise spoil the zero count of a
        // later case.
        g_errorRegistry.Clear();
        EXPECT_EQ(IsDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(CurrentDirectory(), "t:\\") << c.path;
        if (!c.directory) {
            EXPECT_EQ(Newest().code, ERR_SYSTEM) << c.path;
            EXPECT_EQ(MessageOf(Newest()), std::string("Directory '") + c.path + "' is not valid!");
        } else {
            EXPECT_EQ(g_errorRegistry.GetCount(), 0) << c.path;
        }
    }
}

TEST_F(FileHelpers, ChangeDirectoryRecordsTheRejectedPath) {
    EXPECT_FALSE(ChangeDirectory("t:\\nowhere"));
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(Newest().subCode, ENOENT);
    EXPECT_EQ(MessageOf(Newest()), "Directory 't:\\nowhere' is not valid!");
    ASSERT_EQ(crt::mkdir("t:\\Somewhere"), 0);
    // The directory was created as "Somewhere", so entering it also shows that case is ignored.
    EXPECT_TRUE(ChangeDirectory("t:\\somewhere"));
}

TEST_F(FileHelpers, GetWorkingDirectoryAlwaysLeavesATerminatedPath) {
    ASSERT_EQ(crt::mkdir("t:\\a"), 0);
    struct Case {
        const char* cwd;
        // The whole buffer, terminator included: "t:\a" with its separator takes 5 characters, so
        // 6 is the smallest size that holds it.
        int size;
        const char* expected;
    };
    // The fallback ".\" needs 3 bytes. Size 5 is too small for the full name but holds the
    // fallback, while size 2 holds neither and gives an empty string.
    const Case cases[] = {
        {"t:\\", 260, "t:\\"}, // a drive root keeps its single separator
        {"t:\\a", 260, "t:\\a\\"},
        {"t:\\a", 6, "t:\\a\\"}, // size - 2 characters and the separator just fit
        {"t:\\a", 5, ".\\"},     // the name does not fit: the relative form
        {"t:\\a", 2, ""},        // not even that fits
    };
    for (const Case& c : cases) {
        ASSERT_EQ(crt::chdir(c.cwd), 0);
        char buffer[260];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetWorkingDirectory(buffer, c.size), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.cwd << " size " << c.size;
        EXPECT_LT(std::strlen(buffer), static_cast<std::size_t>(c.size));
    }
    // Falling back to the relative form or to an empty string is a normal answer and records
    // nothing.
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

#ifndef _WIN32
// Windows cannot enter a directory whose name does not fit a path buffer.
TEST_F(FileHelpers, AnUnreadableCurrentDirectoryIsNeverLeftChanged) {
    // A host directory whose DOS name does not fit a fixed path buffer.
    std::string deep = hostRoot_;
    // Levels 0 to 9 add 8 characters each and levels 10 to 29 add 9 each, 80 + 180 = 260 in all,
    // or 262 with the "t:" in front.
    for (int level = 0; level < 30; ++level)
        deep += "/level_" + std::to_string(level);
    std::filesystem::create_directories(deep);
    // Entered one level at a time, because the path as a whole would be too long to pass.
    for (int level = 0; level < 30; ++level)
        ASSERT_EQ(crt::chdir(("level_" + std::to_string(level)).c_str()), 0) << level;
    char probe[crt::MAX_PATH_BUFFER];
    // The rest of the test depends on this: if the name could be read, none of the fallbacks below
    // would be reached.
    ASSERT_EQ(crt::getcwd(probe, sizeof probe), nullptr) << "directory name fits after all";

    // IsDirectory comes back by the directory's host name, so it answers from here too.
    g_errorRegistry.Clear();
    ASSERT_EQ(crt::mkdir("t:\\there"), 0);
    EXPECT_TRUE(IsDirectory("t:\\there"));
    EXPECT_FALSE(IsDirectory("t:\\missing"));
    EXPECT_EQ(MessageOf(Newest()), "Directory 't:\\missing' is not valid!");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(deep));
    ASSERT_EQ(crt::getcwd(probe, sizeof probe), nullptr) << "the directory's name changed";

    g_errorRegistry.Clear();
    // CreateDirectoryPath must know the current directory's name to return to it, so it gives up
    // before creating anything, even though the target path itself is short and valid.
    EXPECT_FALSE(CreateDirectoryPath("t:\\made"));
    EXPECT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(MessageOf(Newest()), "Failed to retrieve the current directory!");
    EXPECT_FALSE(std::filesystem::exists(hostRoot_ + "/made"));

    char buffer[crt::MAX_PATH_BUFFER];
    // The relative form stays correct here, since it needs no name for the current directory.
    EXPECT_STREQ(GetWorkingDirectory(buffer, sizeof buffer), ".\\");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(deep));
}
#endif

// Both overloads change their argument and return it. The character buffer needs one spare byte
// for the added separator.
TEST(TerminatePath, AddsOneSeparatorWhereItIsMissing) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // An empty path becomes a lone separator, which means the root of the drive and no longer the
    // current directory.
    const Case cases[] = {{"", "\\"},
                          {"d:\\", "d:\\"},
                          {"c:\\halven", "c:\\halven\\"},
                          {"c:\\halven\\", "c:\\halven\\"}};
    for (const Case& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(TerminatePath(buffer), buffer);
        EXPECT_STREQ(buffer, c.expected);

        std::string text = c.path;
        EXPECT_EQ(&TerminatePath(text), &text);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.size(), std::strlen(c.expected));
    }
}

// --- Streams and whole files ----------------------------------------------------------------

TEST_F(FileHelpers, FileExistsAndIsFileWritableRecordNothing) {
    WriteBytes("t:\\there.txt", "x");
    EXPECT_TRUE(FileExists("t:\\THERE.TXT"));
    EXPECT_FALSE(FileExists("t:\\missing.txt"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_TRUE(IsFileWritable("t:\\there.txt"));
    // The check must not open the file in a way that empties it, so the content is read back.
    EXPECT_EQ(ReadBytes("t:\\there.txt"), "x");
    // Asking about a missing file creates it, and the empty file stays behind.
    EXPECT_TRUE(IsFileWritable("t:\\created.txt"));
    EXPECT_EQ(ReadBytes("t:\\created.txt"), "");
    EXPECT_FALSE(IsFileWritable("t:\\nodir\\x.txt"));
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

TEST_F(FileHelpers, OpenFileStreamRecordsPathAndModeOfAFailure) {
    struct Case {
        const char* path;
        const char* mode;
        const char* message;
    };
    // A null path is reported as an empty one. An empty mode fails even with a usable path.
    const Case cases[] = {
        {"", "rb", "Failed to open the file '' (mode was 'rb')!"},
        {"t:\\x", "", "Failed to open the file 't:\\x' (mode was '')!"},
        {nullptr, "rb", "Failed to open the file '' (mode was 'rb')!"},
        {"t:\\missing", "rb", "Failed to open the file 't:\\missing' (mode was 'rb')!"},
    };
    for (const Case& c : cases) {
        g_errorRegistry.Clear();
        // A non-null start value, never used as a stream, shows that a failure really sets the
        // pointer to null.
        FILE* stream = reinterpret_cast<FILE*>(&g_errorRegistry);
        EXPECT_FALSE(OpenFileStreamInto(&stream, c.path, c.mode));
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(g_errorRegistry.GetCount(), 1);
        EXPECT_EQ(Newest().code, ERR_SYSTEM);
        EXPECT_EQ(MessageOf(Newest()), c.message);
    }
    EXPECT_TRUE(std::filesystem::is_empty(hostRoot_)) << "no open was attempted with 'x'";

    FILE* stream = nullptr;
    ASSERT_TRUE(OpenFileStreamInto(&stream, "t:\\new.txt", "wb"));
    EXPECT_EQ(std::fclose(stream), 0);
}

TEST_F(FileHelpers, CopyFileContentsCopiesEveryByte) {
    std::string big(120000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which leaves 1 in the low eight bits. A block that is dropped, doubled or
    // swapped therefore shows.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    // The five bytes hold what text mode or string functions would alter: CR LF, Ctrl-Z and a
    // null. The explicit length is needed because the null would otherwise end the string early.
    for (const std::string& content : {std::string(), std::string("\r\n\x1a\0z", 5), big}) {
        WriteBytes("t:\\source.bin", content);
        // The old text is longer than the first two contents, so a copy that did not empty the
        // target first would leave a tail.
        WriteBytes("t:\\dest.bin", "old contents that must go");
        EXPECT_TRUE(CopyFileContents("t:\\source.bin", "t:\\dest.bin")) << content.size();
        EXPECT_EQ(ReadBytes("t:\\dest.bin"), content) << content.size();
    }
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

TEST_F(FileHelpers, CopyFileContentsFailures) {
    EXPECT_FALSE(CopyFileContents("t:\\missing", "t:\\dest.bin"));
    EXPECT_EQ(MessageOf(Newest()), "Failed to open the file 't:\\missing' (mode was 'rb')!");
    // The source is opened first, so a missing one neither creates nor empties the target.
    EXPECT_FALSE(std::filesystem::exists(hostRoot_ + "/dest.bin"));

    WriteBytes("t:\\source.bin", "0123456789");
    EXPECT_FALSE(CopyFileContents("t:\\source.bin", "t:\\nodir\\dest.bin"));
    EXPECT_EQ(MessageOf(Newest()),
              "Failed to open the file 't:\\nodir\\dest.bin' (mode was 'wb')!");

    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Ten bytes stay in the stream's buffer: the failure shows only when they are flushed.
    g_errorRegistry.Clear();
    // A full device accepts the open and fails only when data reaches it, so the copy must check
    // the flush or close as well as the writes.
    EXPECT_FALSE(CopyFileContents("t:\\source.bin", "/dev/full"));
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(Newest().subCode, ENOSPC);
    EXPECT_EQ(MessageOf(Newest()), "Failed to copy file 't:\\source.bin' to '/dev/full'!");
}

TEST_F(FileHelpers, QueryStreamSizeKeepsThePosition) {
    std::string content(1000, 'a');
    // The marker sits at offset 10, exactly where the ten-byte read below leaves the stream.
    content[10] = 'K';
    WriteBytes("t:\\sized.bin", content);
    FILE* stream = crt::fopen("t:\\sized.bin", "rb");
    ASSERT_NE(stream, nullptr);
    char skipped[10];
    ASSERT_EQ(std::fread(skipped, 1, sizeof skipped, stream), sizeof skipped);
    long size = -1;
    EXPECT_TRUE(QueryStreamSize(&size, stream));
    EXPECT_EQ(size, 1000);
    // Finding the marker proves that the position came back to 10. A stream left at the start or
    // the end would give 'a' or EOF.
    EXPECT_EQ(std::fgetc(stream), 'K');
    EXPECT_EQ(StreamSize(stream), 1000);
    EXPECT_EQ(std::fgetc(stream), 'a');
    std::fclose(stream);

    EXPECT_EQ(FileSize("t:\\sized.bin"), 1000);
    EXPECT_TRUE(QueryFileSize(&size, "t:\\SIZED.BIN"));
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

TEST_F(FileHelpers, QueryFileSizeOfAMissingFile) {
    long size = 77;
    EXPECT_FALSE(QueryFileSize(&size, "t:\\missing"));
    // On failure the caller's variable keeps its old value, so the result must be checked before
    // the size is used.
    EXPECT_EQ(size, 77);
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(Newest().subCode, ENOENT);
    EXPECT_EQ(MessageOf(Newest()), "Could not open the file 't:\\missing'!");
    // FileSize has no separate failure value: 0 means an empty file or one that could not be
    // opened.
    EXPECT_EQ(FileSize("t:\\missing"), 0);
    EXPECT_EQ(FileSize(""), 0);
}

TEST_F(FileHelpers, ReadWholeFileInBothModes) {
    WriteBytes("t:\\whole.txt", "a\r\nb\r\n");
    struct Case {
        bool textMode;
        unsigned count;
        std::string bytes;
    };
    // The file holds 6 bytes. Text mode folds its two CR LF pairs, so 4 characters are counted.
    const Case cases[] = {{false, 6, "a\r\nb\r\n"}, {true, 4, "a\nb\n"}};
    for (const Case& c : cases) {
        char* buffer = nullptr;
        unsigned count = 99;
        ASSERT_TRUE(ReadWholeFile(&buffer, &count, "t:\\whole.txt", c.textMode));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(std::string(buffer, count), c.bytes);
        EXPECT_STREQ(buffer, c.bytes.c_str()) << "terminated after the bytes read";
        // The block has room for the size on disk plus one byte. In text mode index 4 ends the
        // characters read and index 6 ends the block, while in binary mode both are index 6.
        EXPECT_EQ(buffer[6], '\0') << "terminated at the file size";
        // The block belongs to the caller, who releases it with FreeBlock.
        FreeBlock(buffer);
    }

    // Both outputs start with values that a failure has to replace, so a caller may release or
    // test them without stale data.
    char* buffer = reinterpret_cast<char*>(&g_errorRegistry);
    unsigned count = 99;
    EXPECT_FALSE(ReadWholeFile(&buffer, &count, "t:\\missing", true));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(MessageOf(Newest()), "Failed to open the file 't:\\missing' (mode was 'rt')!");
}

TEST_F(FileHelpers, ReadFileIntoStaysInsideTheCallersBuffer) {
    WriteBytes("t:\\six.txt", "abcdef");
    WriteBytes("t:\\crlf.txt", "a\r\nb");
    struct Case {
        const char* path;
        unsigned bufferSize;
        bool textMode;
        unsigned count;
        std::string expected; // the first bufferSize + 1 bytes afterwards
    };
    // Binary mode adds no terminator and may fill the buffer to its last byte. Text mode ends
    // inside it: with size 4 the terminator replaces 'd', yet the count stays 4. For crlf.txt, 4
    // bytes on disk become 3 characters, with terminators at index 3 and at the file size, 4. Size
    // 0 succeeds and writes nothing.
    const Case cases[] = {
        {"t:\\six.txt", 10, false, 6, std::string("abcdef####\x7f", 11)},
        {"t:\\six.txt", 4, false, 4, std::string("abcd\x7f", 5)},
        {"t:\\six.txt", 10, true, 6, std::string("abcdef\0###\x7f", 11)},
        {"t:\\six.txt", 4, true, 4, std::string("abc\0\x7f", 5)},
        {"t:\\crlf.txt", 10, true, 3, std::string("a\nb\0\0#####\x7f", 11)},
        {"t:\\six.txt", 0, true, 0, std::string("\x7f", 1)},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // Set after the fill, so this byte differs from the filler and any write one past the end
        // replaces it.
        buffer[c.bufferSize] = '\x7f'; // the byte just past the caller's buffer
        unsigned count = 99;
        EXPECT_TRUE(ReadFileInto(buffer, &count, c.path, c.bufferSize, c.textMode));
        EXPECT_EQ(count, c.count) << c.path << " " << c.bufferSize;
        // Compared by length and not as a C string, because the expected bytes contain nulls and
        // binary results have no terminator.
        EXPECT_EQ(std::string(buffer, c.bufferSize + 1), c.expected)
            << c.path << " " << c.bufferSize << (c.textMode ? " text" : " binary");
    }
    unsigned count = 99;
    char buffer[4];
    EXPECT_FALSE(ReadFileInto(buffer, &count, "t:\\missing", sizeof buffer, false));
    // A failed call sets the count to 0, so the untouched buffer is not taken for data.
    EXPECT_EQ(count, 0u);
}

TEST_F(FileHelpers, WriteWholeFileInBothModes) {
    // The length counts the characters passed in. Text mode expands the line feed, so 3 characters
    // become 4 bytes on disk.
    EXPECT_TRUE(WriteWholeFile("a\nb", 3, "t:\\text.txt", true));
    EXPECT_EQ(ReadBytes("t:\\text.txt"), "a\r\nb");
    EXPECT_TRUE(WriteWholeFile("a\nb", 3, "t:\\text.txt", false));
    EXPECT_EQ(ReadBytes("t:\\text.txt"), "a\nb");
    // Zero bytes is a valid write that empties the existing file.
    EXPECT_TRUE(WriteWholeFile("", 0, "t:\\text.txt", false));
    EXPECT_EQ(ReadBytes("t:\\text.txt"), "");
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    EXPECT_FALSE(WriteWholeFile("x", 1, "t:\\nodir\\x.txt", false));
    EXPECT_EQ(MessageOf(Newest()), "Failed to open the file 't:\\nodir\\x.txt' (mode was 'wb')!");
}

TEST_F(FileHelpers, WriteWholeFileReportsAWriteThatFailsOnFlush) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string data(100, 'x');
    // The 100 bytes fit in the stream's buffer, so the write call accepts them all and the device
    // refuses them only on the flush. That is why the message counts 100 of 100 bytes although the
    // result is false.
    EXPECT_FALSE(WriteWholeFile(data.data(), 100, "/dev/full", false));
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(Newest().subCode, ENOSPC);
    EXPECT_EQ(MessageOf(Newest()),
              "Failed to write to the file '/dev/full' (only 100 of 100 bytes output)!");
}

} // namespace
