// crt::fopen: DOS text mode (CR LF on disk, "\n" in memory) with file-byte positions, binary mode;
// crt::opentemp and crt::replacefile: a file rewritten through a new one renamed over it.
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

#include <sys/stat.h>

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

/// Writes bytes through opentemp and puts the file in the place of path with replacefile.
int Replace(const char* path, const std::string& bytes, std::string* tempSeen = nullptr) {
    std::string temp;
    FILE* file = crt::opentemp(path, "wb", temp);
    if (!file)
        return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The file is closed before it is moved into place, so that its buffered bytes are written by
    // the time the target's name points to it.
    std::fclose(file);
    if (tempSeen)
        *tempSeen = temp;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory. Without the fresh start, the file left by the case before
        // would stand where the link has to be created.
        fs::remove_all(Host("D"));
        WriteFile("D/Pointed.Txt", "pointed");
        if (c.link) {
            // The link's target is relative, so it resolves inside D, next to the link.
            fs::create_symlink("Pointed.Txt", Host(c.onDisk));
        } else {
            WriteFile(c.onDisk, "old");
            // 0640 differs from both the temporary file's 0600 and the 0644 a common mask gives,
            // so the check can tell whether the old bits were carried over.
            fs::permissions(Host(c.onDisk), fs::perms(0640));
        }
        ASSERT_EQ(Replace(c.path, "new"), 0);
        EXPECT_EQ(ReadFile(Host(c.onDisk)), "new");
        EXPECT_FALSE(fs::is_symlink(Host(c.onDisk))) << "the link itself is replaced";
        EXPECT_EQ(ReadFile(Host("D/Pointed.Txt")), "pointed");
        if (!c.link) {
            EXPECT_EQ(PermissionsOf(Host(c.onDisk)), 0640u);
        }
        EXPECT_EQ(EntriesIn(Host("D")), 2u) << "no second name, no temporary file";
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

} // namespace
