// crt::fopen: DOS text mode (CR LF on disk, "\n" in memory) with file-byte positions, binary mode.
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using tcFopen = tcScratchDrive;

TEST_F(tcFopen, TextModeWritesCrLfAndReadsItBackAsNewline) {
    for (const char* mode : {"wt", "w"}) {
        FILE* file = crt::fopen("c:\\z.cfg", mode);
        ASSERT_NE(file, nullptr) << mode;
        std::fputs("CheatMode 1\npath c:\\halven\\vault2\\\n", file);
        std::fprintf(file, "%s\n", "end");
        ASSERT_EQ(std::fclose(file), 0);
        EXPECT_EQ(ReadFile(Host("z.cfg")), "CheatMode 1\r\npath c:\\halven\\vault2\\\r\nend\r\n")
            << mode;
    }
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
    WriteFile("mixed.txt", "a\r\nb\rc\n\r\r\nend\r");
    FILE* file = crt::fopen("c:\\mixed.txt", "r");
    ASSERT_NE(file, nullptr);
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, got), "a\nb\rc\n\r\nend\r");
}

TEST_F(tcFopen, TextStreamPositionsAreFileBytes) {
    WriteFile("lines.txt", "one\r\ntwo\r\nthree\r\n");
    FILE* file = crt::fopen("c:\\lines.txt", "rt");
    ASSERT_NE(file, nullptr);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_EQ(std::ftell(file), 5) << "after \"one\\r\\n\"";
    const long second = std::ftell(file);
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(std::ftell(file), 10);
    ASSERT_EQ(std::fseek(file, second, SEEK_SET), 0);
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "two\n") << "a position taken by ftell seeks back to the same line";
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 17) << "the size of the file, as the size helpers measure it";
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 'o');
    std::fclose(file);

    file = crt::fopen("c:\\out.txt", "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("ab\n", file);
    EXPECT_EQ(std::ftell(file), 4);
    std::fputs("c\n\n", file);
    EXPECT_EQ(std::ftell(file), 9);
    std::fclose(file);
    EXPECT_EQ(ReadFile(Host("out.txt")), "ab\r\nc\r\n\r\n");
}

TEST_F(tcFopen, AppendInTextModeAddsCrLfLines) {
    WriteFile("log.txt", "first\r\n");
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
    std::string back(bytes.size() + 8, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), file));
    std::fclose(file);
    EXPECT_EQ(back, bytes);
}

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
    EXPECT_EQ(ReadFile(Host("big.txt")).size(), text.size() + 20000);
}

TEST_F(tcFopen, FailuresSayWhatWasWrong) {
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
        errno = 0;
        EXPECT_EQ(crt::fopen(c.path, c.mode), nullptr) << (c.path ? c.path : "(null)");
        EXPECT_EQ(errno, c.error) << (c.path ? c.path : "(null)");
    }
    EXPECT_FALSE(std::filesystem::exists(Host("x")));
}

// Opening never waits for the other end of a FIFO: reading opens at once and finds the end,
// writing is refused while nobody reads.
TEST_F(tcFopen, OpeningAFifoNeverWaits) {
    ASSERT_EQ(std::system(("mkfifo " + Host("pipe").string()).c_str()), 0);
    FILE* reading = crt::fopen("c:\\pipe", "rb");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(std::fgetc(reading), EOF);
    std::fclose(reading);
    for (const char* mode : {"wb", "ab", "w"}) {
        errno = 0;
        EXPECT_EQ(crt::fopen("c:\\pipe", mode), nullptr) << mode;
        EXPECT_EQ(errno, ENXIO) << mode;
    }
}

TEST_F(tcFopen, FileLengthIs64BitAndOnlyForRegularFiles) {
    WriteFile("small.bin", "12345");
    std::ofstream(Host("big.bin"), std::ios::binary).close();
    constexpr std::int64_t BIG = (std::int64_t{1} << 32) + 3;
    std::filesystem::resize_file(Host("big.bin"), BIG); // sparse: no disk space
    ASSERT_EQ(std::system(("mkfifo " + Host("pipe").string()).c_str()), 0);
    std::filesystem::create_directories(Host("dir"));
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
