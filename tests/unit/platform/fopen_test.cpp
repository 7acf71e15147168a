// crt::fopen: DOS text mode (CR LF on disk, "\n" in memory) with file-byte positions, binary mode;
// crt::opentemp and crt::replacefile: a file rewritten through a new one renamed over it;
// crt::opentempstream and crt::committemp: a new file written without a name and linked in.
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tcFopen = tcScratchDrive;

// Both spellings of text mode write the same name in turn, so the second pass also has to start
// the file over: if it appended, the exact comparison with the host file would see the lines
// twice.
TEST_F(tcFopen, TextModeWritesCrLfAndReadsItBackAsNewline) {
    for (const char* mode : {"wt", "w"}) {
        FILE* file = crt::fopen("c:\\z.cfg", mode);
        ASSERT_NE(file, nullptr) << mode;
        // The second line ends in a backslash right before the newline. It has to reach the disk
        // as an ordinary byte, with the CR placed after it.
        std::fputs("CheatMode 1\npath c:\\halven\\vault2\\\n", file);
        std::fprintf(file, "%s\n", "end");
        // Closing comes before the host-side read because stdio may hold written bytes in its
        // buffer until then; the result is checked since a failed flush shows up here.
        ASSERT_EQ(std::fclose(file), 0);
        EXPECT_EQ(ReadFile(Host("z.cfg")), "CheatMode 1\r\npath c:\\halven\\vault2\\\r\nend\r\n")
            << mode;
    }
    // Reopens under another letter case, so the lookup has to find the z.cfg written above.
    FILE* file = crt::fopen("c:\\Z.CFG", "rt");
    ASSERT_NE(file, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "CheatMode 1\n");
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "path c:\\halven\\vault2\\\n");
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "end\n");
    EXPECT_EQ(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_TRUE(std::feof(file));
    std::fclose(file);
}

TEST_F(tcFopen, TextModeTranslatesOnlyCrLfPairs) {
    // Traced: CR LF after "a" becomes one newline, the CR after "b" and the bare LF after "c" pass
    // unchanged, CR CR LF loses just its second CR, and the CR at the very end, with no byte after
    // it to pair with, is still delivered. The 14 bytes on disk arrive as 12.
    WriteFile("mixed.txt", "a\r\nb\rc\n\r\r\nend\r");
    FILE* file = crt::fopen("c:\\mixed.txt", "r");
    ASSERT_NE(file, nullptr);
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    // The string is built from the count fread returned, so a surplus or missing byte at the end
    // changes the comparison.
    EXPECT_EQ(std::string(text, got), "a\nb\rc\n\r\nend\r");
}

TEST_F(tcFopen, TextStreamPositionsAreFileBytes) {
    WriteFile("lines.txt", "one\r\ntwo\r\nthree\r\n");
    FILE* file = crt::fopen("c:\\lines.txt", "rt");
    ASSERT_NE(file, nullptr);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    // fgets delivered four characters, yet the position is 5 because the dropped CR counts as a
    // byte of the file.
    EXPECT_EQ(std::ftell(file), 5) << "after \"one\\r\\n\"";
    const long second = std::ftell(file);
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(std::ftell(file), 10);
    // The stream has already read past this point, so the seek must discard whatever is buffered
    // and continue at byte 5, the "t" of "two".
    ASSERT_EQ(std::fseek(file, second, SEEK_SET), 0);
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "two\n") << "a position taken by ftell seeks back to the same line";
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    // 5 + 5 + 7 bytes: the three lines with both line-end bytes counted. Counting the characters
    // delivered in memory would give 14.
    EXPECT_EQ(std::ftell(file), 17) << "the size of the file, as the size helpers measure it";
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 'o');
    std::fclose(file);

    file = crt::fopen("c:\\out.txt", "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("ab\n", file);
    // Asked before any flush, so the position has to include bytes still pending and the CR added
    // to them: "ab" plus CR LF is 4.
    EXPECT_EQ(std::ftell(file), 4);
    std::fputs("c\n\n", file);
    // "c" and two newlines add 1 + 2 + 2 bytes to the 4 before. The empty line gets its own CR.
    EXPECT_EQ(std::ftell(file), 9);
    std::fclose(file);
    EXPECT_EQ(ReadFile(Host("out.txt")), "ab\r\nc\r\n\r\n");
}

TEST_F(tcFopen, AppendInTextModeAddsCrLfLines) {
    WriteFile("log.txt", "first\r\n");
    // The name differs in case from the file on disk. If append created a second file instead of
    // finding the first, log.txt would still hold one line.
    FILE* file = crt::fopen("c:\\LOG.TXT", "at");
    ASSERT_NE(file, nullptr);
    std::fputs("second\n", file);
    std::fclose(file);
    file = crt::fopen("c:\\new.log", "at");
    ASSERT_NE(file, nullptr) << "append creates a missing file";
    std::fputs("x\n", file);
    std::fclose(file);
    EXPECT_EQ(ReadFile(Host("log.txt")), "first\r\nsecond\r\n");
    EXPECT_EQ(ReadFile(Host("new.log")), "x\r\n");
}

TEST_F(tcFopen, BinaryModeIsByteExact) {
    std::string bytes;
    // Covers each byte value once, among them NUL and 0x1A, and then adds line-end bytes in
    // several orders, which a text translation on either side would alter.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += "\r\n\n\r";
    FILE* file = crt::fopen("c:\\all.bin", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    EXPECT_EQ(ReadFile(Host("all.bin")), bytes);
    file = crt::fopen("c:\\all.bin", "rb");
    ASSERT_NE(file, nullptr);
    // The buffer is 8 bytes larger than what was written, so bytes added on the way back would
    // show as a longer string instead of being cut off.
    std::string back(bytes.size() + 8, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), file));
    std::fclose(file);
    EXPECT_EQ(back, bytes);
}

// About 209,000 characters in 20,000 lines of varying length, so that line ends fall at many
// different offsets and the translation has to hold across buffer refills and flushes.
TEST_F(tcFopen, LargeTextFilesRoundTrip) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    FILE* file = crt::fopen("c:\\big.txt", "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    file = crt::fopen("c:\\big.txt", "r");
    ASSERT_NE(file, nullptr);
    std::string back(text.size() + 100, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), file));
    std::fclose(file);
    EXPECT_EQ(back, text);
    // One CR is added per line, so the file is exactly 20,000 bytes longer than the text. This
    // catches a file that reads back correctly but was written without translation.
    EXPECT_EQ(ReadFile(Host("big.txt")).size(), text.size() + 20000);
}

TEST_F(tcFopen, FailuresSayWhatWasWrong) {
    // A null path or a null, empty or unknown mode is an invalid argument, while an empty path
    // counts as a file that does not exist. A missing parent directory is an error too and is not
    // created by opening for writing.
    const struct {
        const char* path;
        const char* mode;
        int error;
    } cases[] = {
        {"c:\\missing.txt", "r", ENOENT},
        {"c:\\nodir\\new.txt", "w", ENOENT},
        {"", "r", ENOENT},
        {nullptr, "r", EINVAL},
        {"c:\\x", "", EINVAL},
        {"c:\\x", "q", EINVAL},
        {"c:\\x", nullptr, EINVAL},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so an error left by the previous one cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(crt::fopen(c.path, c.mode), nullptr) << (c.path ? c.path : "(null)");
        EXPECT_EQ(errno, c.error) << (c.path ? c.path : "(null)");
    }
    // Three cases name c:\x with a bad mode. The mode has to be refused before anything is created
    // on disk.
    EXPECT_FALSE(std::filesystem::exists(Host("x")));
}

// Opening never waits for the other end of a FIFO: reading opens at once and finds the end,
// writing is refused while nobody reads.
TEST_F(tcFopen, OpeningAFifoNeverWaits) {
    ASSERT_EQ(std::system(("mkfifo " + Host("pipe").string()).c_str()), 0);
    FILE* reading = crt::fopen("c:\\pipe", "rb");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(std::fgetc(reading), EOF);
    // The reading end must be closed before the loop: with a reader present, the opens for writing
    // would no longer have a reason to fail.
    std::fclose(reading);
    for (const char* mode : {"wb", "ab", "w"}) {
        errno = 0;
        EXPECT_EQ(crt::fopen("c:\\pipe", mode), nullptr) << mode;
        // ENXIO is what POSIX reports when a FIFO without a reader is opened for writing in
        // non-blocking mode.
        EXPECT_EQ(errno, ENXIO) << mode;
    }
}

TEST_F(tcFopen, FileLengthIs64BitAndOnlyForRegularFiles) {
    WriteFile("small.bin", "12345");
    std::ofstream(Host("big.bin"), std::ios::binary).close();
    // 4294967299 bytes. A length cut down to 32 bits would come out as 3, so the error cannot go
    // unnoticed.
    constexpr std::int64_t BIG = (std::int64_t{1} << 32) + 3;
    std::filesystem::resize_file(Host("big.bin"), BIG); // sparse: no disk space
    ASSERT_EQ(std::system(("mkfifo " + Host("pipe").string()).c_str()), 0);
    std::filesystem::create_directories(Host("dir"));
    // Opening succeeds in all five cases, the directory included; the refusal comes from the
    // length query. The last case shows that a text stream is refused even on a regular file that
    // has a length in binary mode.
    const struct {
        const char* path;
        const char* mode;
        std::int64_t length;
        int error;
    } cases[] = {
        {"c:\\small.bin", "rb", 5, 0},      {"c:\\big.bin", "rb", BIG, 0},
        {"c:\\pipe", "rb", -1, ESPIPE},     {"c:\\dir", "rb", -1, EISDIR},
        {"c:\\small.bin", "rt", -1, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* file = crt::fopen(c.path, c.mode);
        ASSERT_NE(file, nullptr);
        // Reset after the open, so the value checked below belongs to the length query alone; a
        // successful query has to leave it at 0.
        errno = 0;
        EXPECT_EQ(crt::filelengthi64(file), c.length);
        EXPECT_EQ(errno, c.error);
        if (c.length >= 0) {
            EXPECT_EQ(std::ftell(file), 0) << "the position moved";
        }
        std::fclose(file);
    }
    errno = 0;
    EXPECT_EQ(crt::filelengthi64(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

namespace fs = std::filesystem;

/// The two ways of writing a replacement: a closed file put in place by replacefile, or a
/// stream put in place (and closed) by committemp.
enum class tcWay { CLOSED, STREAM };

/// Writes bytes through opentemp and puts the file in the place of path with replacefile, or
/// through opentempstream and committemp.
int Replace(const char* path, const std::string& bytes, std::string* tempSeen = nullptr,
            tcWay way = tcWay::CLOSED) {
    std::string temp;
    FILE* file = way == tcWay::CLOSED ? crt::opentemp(path, "wb", temp)
                                      : crt::opentempstream(path, "wb", temp);
    if (!file)
        return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (tempSeen)
        *tempSeen = temp;
    if (way == tcWay::STREAM)
        return crt::committemp(file, temp.c_str(), path);
    std::fclose(file);
    return crt::replacefile(temp.c_str(), path);
}

mode_t PermissionsOf(const fs::path& path) {
    // lstat looks at the entry itself and does not follow a link. A path that cannot be examined
    // gives 0, which differs from the permissions the tests expect.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The iterator leaves out "." and "..", so the count is that of real entries and a forgotten
// temporary file raises it by one.
std::size_t EntriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(tcFopen, ATemporaryFileIsTheOwnersAloneUntilItTakesThePlaceOfTheTarget) {
    fs::create_directories(Host("D"));
    std::string temp;
    FILE* file = crt::opentemp("c:\\d\\new.dat", "wb", temp);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PermissionsOf(temp), 0600u);
    EXPECT_EQ(fs::path(temp).parent_path(), Host("D")) << "beside the target";
    EXPECT_FALSE(fs::exists(Host("D/new.dat")));
    std::fputs("data", file);
    std::fclose(file);
    ASSERT_EQ(crt::replacefile(temp.c_str(), "c:\\d\\new.dat"), 0);
    // The process mask can be read only by setting it, so it is set to 0 and put back at once.
    // With a mask of 022 the expected bits are 0644, not the 0600 the temporary file had.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(PermissionsOf(Host("D/new.dat")), 0666u & ~mask) << "a new file's bits";
    EXPECT_EQ(ReadFile(Host("D/new.dat")), "data");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(EntriesIn(Host("D")), 1u);
}

TEST_F(tcFopen, AReplacementTakesTheTargetsPlaceAndBits) {
    const struct {
        const char* what;
        const char* path;
        const char* onDisk; ///< what the path names on disk, made before
        bool link;          ///< onDisk is a link to "D/Pointed.Txt"
    } cases[] = {
        {"same name", "c:\\d\\Old.Txt", "D/Old.Txt", false},
        {"found without case", "c:\\d\\OLD.TXT", "D/Old.Txt", false},
        {"a link", "c:\\d\\old.txt", "D/Old.Txt", true},
    };
    for (const tcWay way : {tcWay::CLOSED, tcWay::STREAM}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(way == tcWay::CLOSED ? "replacefile" : "committemp");
            fs::remove_all(Host("D"));
            WriteFile("D/Pointed.Txt", "pointed");
            if (c.link) {
                fs::create_symlink("Pointed.Txt", Host(c.onDisk));
            } else {
                WriteFile(c.onDisk, "old");
                fs::permissions(Host(c.onDisk), fs::perms(0640));
            }
            ASSERT_EQ(Replace(c.path, "new", nullptr, way), 0);
            EXPECT_EQ(ReadFile(Host(c.onDisk)), "new");
            EXPECT_FALSE(fs::is_symlink(Host(c.onDisk))) << "the link itself is replaced";
            EXPECT_EQ(ReadFile(Host("D/Pointed.Txt")), "pointed");
            if (!c.link) {
                EXPECT_EQ(PermissionsOf(Host(c.onDisk)), 0640u);
            }
            EXPECT_EQ(EntriesIn(Host("D")), 2u) << "no second name, no temporary file";
        }
    }
}

TEST_F(tcFopen, WhatIsNoFileIsNeverReplaced) {
    fs::create_directories(Host("D/Sub"));
    ASSERT_EQ(std::system(("mkfifo " + Host("D/pipe").string()).c_str()), 0);
    // Here the refusal comes from opentemp, before any data is written. The replacefile call
    // further down has to make the directory check again, because the target can change in
    // between.
    for (const auto& [path, error] : {std::pair{"c:\\d\\sub", EISDIR}, {"c:\\d\\pipe", EINVAL}}) {
        std::string temp;
        errno = 0;
        EXPECT_EQ(crt::opentemp(path, "wb", temp), nullptr) << path;
        EXPECT_EQ(errno, error) << path;
    }
    // A directory that took the target's name after the temporary file was made.
    std::string temp;
    FILE* file = crt::opentemp("c:\\d\\late", "wb", temp);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    fs::create_directories(Host("D/late"));
    errno = 0;
    EXPECT_EQ(crt::replacefile(temp.c_str(), "c:\\d\\late"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(fs::exists(temp)) << "the temporary file is removed";
    EXPECT_TRUE(fs::is_directory(Host("D/late")));
}

// The lookups after a replacement come from the listing the replacement kept current: the new
// name is found in any case, the temporary one is gone, and a change behind the layer's back
// in between is still seen.
TEST_F(tcFopen, LookupsAfterAReplacementSeeTheDirectoryAsItIs) {
    WriteFile("D/Keep.Txt", "k");
    // Moves the directory's modification time an hour back before the first lookup, so the changes
    // that follow give it a clearly different time.
    fs::last_write_time(Host("D"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::string host;
    ASSERT_EQ(drives::ResolveHostPath("c:\\d\\keep.txt", host), 0);
    std::string temp;
    ASSERT_EQ(Replace("c:\\d\\Made.Txt", "m", &temp), 0);
    ASSERT_EQ(drives::ResolveHostPath("c:\\d\\MADE.TXT", host), 0);
    EXPECT_EQ(host, Host("D/Made.Txt").string());
    const std::string tempName = fs::path(temp).filename().string();
    // The lookup ignores case, so a temporary name still listed would be found from its upper-case
    // form and returned in its real spelling. A name that is not listed comes back as it was
    // typed, with result 0.
    std::string upper = tempName;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(drives::ResolveHostPath(("c:\\d\\" + upper).c_str(), host), 0);
    EXPECT_EQ(host, Host("D/" + upper).string()) << "the temporary name is not listed";

    ASSERT_EQ(Replace("c:\\d\\made.txt", "again"), 0);
    EXPECT_EQ(ReadFile(Host("D/Made.Txt")), "again");
    // These two lines change the directory through the standard library, not through the layer
    // under test: the same name returns in another spelling, and the lookup has to report the new
    // one.
    fs::remove(Host("D/Made.Txt"));
    std::ofstream(Host("D/MADE.TXT")) << "outside";
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_EQ(drives::ResolveHostPath("c:\\d\\made.txt", host), 0);
    EXPECT_EQ(host, Host("D/MADE.TXT").string());
}

// A host path skips the case-insensitive lookup but not the text mode: CR LF still arrives as one
// newline.
TEST_F(tcFopen, HostPathsOpenAsTheyStand) {
    WriteFile("Host.txt", "h\r\n");
    FILE* file = crt::fopen(Host("Host.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[8];
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "h\n");
    std::fclose(file);
    EXPECT_EQ(crt::fopen(Host("HOST.TXT").c_str(), "r"), nullptr) << "no case lookup on host paths";
}

mode_t NewFileBits() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~mask;
}

// A new file written through a stream has no name until it is committed: the directory shows
// nothing while it is written, and a stream closed without committing leaves nothing at all.
TEST_F(tcFopen, ANewFileShowsOnlyWholeAndOnlyWhenCommitted) {
    fs::create_directories(Host("D"));
    std::string temp = "unset";
    FILE* file = crt::opentempstream("c:\\d\\new.dat", "wb", temp);
    ASSERT_NE(file, nullptr);
    if (!temp.empty())
        GTEST_SKIP() << "the scratch file system makes no file without a name";
    std::fputs("data", file);
    std::fflush(file);
    EXPECT_EQ(EntriesIn(Host("D")), 0u) << "nothing shows while the file is written";
    ASSERT_EQ(crt::committemp(file, temp.c_str(), "c:\\d\\new.dat"), 0);
    EXPECT_EQ(ReadFile(Host("D/new.dat")), "data");
    EXPECT_EQ(PermissionsOf(Host("D/new.dat")), NewFileBits()) << "a new file's bits";
    EXPECT_EQ(EntriesIn(Host("D")), 1u);
    std::string host;
    ASSERT_EQ(drives::ResolveHostPath("c:\\d\\NEW.DAT", host), 0);
    EXPECT_EQ(host, Host("D/new.dat").string()) << "the lookups know the new name";

    // Given up: the stream closed without a commit, as a cancelled copy does.
    file = crt::opentempstream("c:\\d\\dropped.dat", "wb", temp);
    ASSERT_NE(file, nullptr);
    std::fputs("half", file);
    std::fclose(file);
    EXPECT_EQ(EntriesIn(Host("D")), 1u) << "nothing is left of a file never committed";
    ASSERT_EQ(drives::ResolveHostPath("c:\\d\\DROPPED.DAT", host), 0);
    EXPECT_EQ(host, Host("D/DROPPED.DAT").string());
}

// What stands at the name when the new file is committed decides, not what stood there when it
// was opened: a file someone made meanwhile (in any case) is replaced whole with its bits kept,
// a directory refuses the commit, and nothing is left beside the name either way.
TEST_F(tcFopen, ACommitTakesTheNameAsItIsThen) {
    const struct {
        const char* what;
        const char* made;     ///< made between opening and committing
        bool directory;       ///< made as a directory, else as a file of bits 0640
        int result;           ///< committemp's answer
        int error;            ///< and errno then, on failure
        const char* replaced; ///< what holds the new bytes afterwards
    } cases[] = {
        {"nothing", nullptr, false, 0, 0, "D/late.dat"},
        {"the same name", "D/late.dat", false, 0, 0, "D/late.dat"},
        {"another case", "D/LATE.DAT", false, 0, 0, "D/LATE.DAT"},
        {"a directory", "D/late.dat", true, -1, EISDIR, nullptr},
    };
    const std::string bytes(200000, 'n'); // more than one stream buffer and one copy block
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Host("D"));
        fs::create_directories(Host("D"));
        std::string temp;
        FILE* file = crt::opentempstream("c:\\d\\late.dat", "wb", temp);
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        if (c.made && c.directory) {
            fs::create_directories(Host(c.made));
        } else if (c.made) {
            WriteFile(c.made, "outside");
            fs::permissions(Host(c.made), fs::perms(0640));
        }
        errno = 0;
        EXPECT_EQ(crt::committemp(file, temp.c_str(), "c:\\d\\late.dat"), c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
        if (c.replaced) {
            EXPECT_EQ(ReadFile(Host(c.replaced)), bytes);
            EXPECT_EQ(PermissionsOf(Host(c.replaced)), c.made ? 0640u : NewFileBits());
        } else {
            EXPECT_TRUE(fs::is_directory(Host(c.made)));
        }
        EXPECT_EQ(EntriesIn(Host("D")), 1u) << "one name, nothing beside it";
    }
}

/// A system call this process is to be refused from now on: seccomp answers `error` when the
/// call is `call` and, when `flag` is not 0, argument `argument` has that bit set.
struct tcRefusal {
    long call;
    unsigned argument;
    std::uint32_t flag;
    int error;
};

/// Installs the refusals in the calling process (a child of the test): false where the system
/// does not let it filter its own calls.
bool Refuse(const std::vector<tcRefusal>& refusals) {
    std::vector<sock_filter> program;
    for (const tcRefusal& refusal : refusals) {
        const auto answer = static_cast<std::uint32_t>(SECCOMP_RET_ERRNO | refusal.error);
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (refusal.flag == 0) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                       static_cast<std::uint32_t>(refusal.call), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
            continue;
        }
        // The low half of the argument, where the flags are.
        const std::uint32_t low =
            offsetof(seccomp_data, args) + refusal.argument * sizeof(std::uint64_t) +
            (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(std::uint32_t));
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refusal.call), 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refusal.flag, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

/// O_TMPFILE less O_DIRECTORY: the bit that asks for a file without a name.
constexpr std::uint32_t UNNAMED_BIT = O_TMPFILE & ~O_DIRECTORY;

// Where the host refuses a file without a name, or refuses to give one its name, the new file
// still takes its place whole and nothing is left: each case runs in a child whose calls are
// filtered, writes two files (the second after the first refusal is known) and answers
// through its exit code; the files are checked here.
TEST_F(tcFopen, RefusedUnnamedFilesFallBackToNamedOnes) {
    const struct {
        const char* what;
        std::vector<tcRefusal> refusals;
        bool firstUnnamed; ///< the first new file has no name
        bool laterUnnamed; ///< nor the one after the first commit
    } cases[] = {
        {"no O_TMPFILE", {{SYS_openat, 2, UNNAMED_BIT, EOPNOTSUPP}}, false, false},
        {"no linking by descriptor", {{SYS_linkat, 4, AT_EMPTY_PATH, ENOENT}}, true, true},
        {"no linking at all", {{SYS_linkat, 0, 0, EPERM}}, true, false},
    };
    const std::string bytes(150000, 'b');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Host("D"));
        fs::create_directories(Host("D"));
        WriteFile("D/old.dat", "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!Refuse(c.refusals))
                ::_exit(77);
            // A new file, an existing one (always replaced through a named file), a new one.
            for (const char* path : {"c:\\d\\one.dat", "c:\\d\\old.dat", "c:\\d\\two.dat"}) {
                std::string temp;
                FILE* file = crt::opentempstream(path, "wb", temp);
                if (!file)
                    ::_exit(1);
                const bool first = std::strcmp(path, "c:\\d\\one.dat") == 0;
                const bool exists = std::strcmp(path, "c:\\d\\old.dat") == 0;
                if (temp.empty() != (!exists && (first ? c.firstUnnamed : c.laterUnnamed)))
                    ::_exit(2);
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                if (crt::committemp(file, temp.c_str(), path) != 0)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "this system lets no process filter its own calls";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (const char* name : {"D/one.dat", "D/old.dat", "D/two.dat"}) {
            EXPECT_EQ(ReadFile(Host(name)), bytes) << name;
            EXPECT_EQ(PermissionsOf(Host(name)), NewFileBits()) << name;
        }
        EXPECT_EQ(EntriesIn(Host("D")), 3u) << "nothing beside the names";
    }
}

} // namespace
