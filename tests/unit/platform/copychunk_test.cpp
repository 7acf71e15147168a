// crt::copychunk: moves between plain files, positions shared with the streams, and the refusals
// that send the caller back to fread and fwrite.
#include "platform/crt.h"
#include "scratch_drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

/// Bytes that differ at every offset within a few hundred KiB.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class CopyChunkTest : public tcScratchDrive {
protected:
    void TearDown() override {
        for (FILE* stream : {input, output}) {
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
        tcScratchDrive::TearDown();
    }

    void Open(const char* inputMode = "rb") {
        input = crt::fopen("c:\\source.bin", inputMode);
        output = crt::fopen("c:\\copy.bin", "wb");
        ASSERT_NE(input, nullptr);
        ASSERT_NE(output, nullptr);
    }

    std::string CloseAndReadCopy() {
        std::fclose(output);
        output = nullptr;
        return ReadFile(Host("copy.bin"));
    }

    FILE* input = nullptr;
    FILE* output = nullptr;
};

// The streams and the moves share one position: stdio reads and writes before and after a move
// go on exactly where the other left off, read-ahead and unwritten buffers included.
TEST_F(CopyChunkTest, MovesFromTheStreamsPositionsAndTheStreamsGoOnAfterIt) {
    const std::string source = Pattern(300000);
    WriteFile("source.bin", source);
    Open();
    char head[1000];
    ASSERT_EQ(std::fread(head, 1, sizeof head, input), sizeof head);   // reads ahead far more
    ASSERT_EQ(std::fwrite(head, 1, sizeof head, output), sizeof head); // stays in the buffer

    ASSERT_EQ(crt::copychunk(input, output, 200000), 200000) << std::strerror(errno);

    EXPECT_EQ(std::ftell(input), 201000);
    EXPECT_EQ(std::ftell(output), 201000);
    std::string tail(99000, '\0');
    ASSERT_EQ(std::fread(tail.data(), 1, tail.size(), input), tail.size());
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), output), tail.size());
    EXPECT_EQ(CloseAndReadCopy(), source);
}

TEST_F(CopyChunkTest, AtTheEndOfInputMovesNothingAndAShortMoveStopsThere) {
    WriteFile("source.bin", Pattern(5000));
    Open();

    errno = EINVAL;
    EXPECT_EQ(crt::copychunk(input, output, 8000), 5000);
    EXPECT_EQ(crt::copychunk(input, output, 8000), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(CloseAndReadCopy(), Pattern(5000));
}

// Each refusal leaves both positions where they were, so the caller's own copy starts right.
TEST_F(CopyChunkTest, RefusalsMoveNothingAndSayWhy) {
    WriteFile("source.bin", Pattern(5000));
    struct Case {
        const char* name;
        const char* inputMode;
        bool sparse;
        std::int64_t length;
        int error;
    } cases[] = {
        {"text stream", "rt", false, 100, EBADF},
        {"no bytes asked", "rb", false, 0, EINVAL},
        {"source with holes", "rb", true, 100, ENOTSUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sparse) {
            fs::resize_file(Host("source.bin"), std::uintmax_t{64} * 1024 * 1024);
        }
        Open(c.inputMode);
        errno = 0;
        EXPECT_EQ(crt::copychunk(input, output, c.length), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(std::ftell(input), 0);
        EXPECT_EQ(std::ftell(output), 0);
        std::fclose(input);
        std::fclose(output);
        input = output = nullptr;
    }
    EXPECT_EQ(crt::copychunk(nullptr, nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Which moves a kernel allows between file systems differs (old kernels refuse them all); the
// answer is either the whole move or a refusal that moved nothing.
TEST_F(CopyChunkTest, BetweenFileSystemsEitherMovesOrRefusesWhole) {
    const fs::path other = fs::path("/dev/shm") / ("hm_copychunk_" + root_.filename().string());
    std::error_code error;
    if (!fs::create_directories(other, error)) {
        GTEST_SKIP() << "no writable /dev/shm here";
    }
    std::ofstream(other / "source.bin", std::ios::binary) << Pattern(70000);
    input = crt::fopen((other / "source.bin").c_str(), "rb");
    output = crt::fopen("c:\\copy.bin", "wb");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);

    const std::int64_t moved = crt::copychunk(input, output, 70000);

    if (moved < 0) {
        EXPECT_EQ(std::ftell(input), 0);
        EXPECT_EQ(std::ftell(output), 0);
    } else {
        EXPECT_EQ(moved, 70000);
        EXPECT_EQ(CloseAndReadCopy(), Pattern(70000));
    }
    fs::remove_all(other, error);
}

} // namespace
