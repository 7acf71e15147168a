// hmpack, run as built: round trips, archive listing and extraction, and its answers to bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "copy_test_support.h"
#include "tests/support/scratch.h"

namespace {

using engine_test::PatternBytes;
using engine_test::ReadHostFile;
using engine_test::WriteHostFile;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs the hmpack program through the shell and judges it from outside, by exit code, printed text
// and the files it leaves. Each test gets its own scratch directory from the fixture, writes its
// input files there directly and calls Run, which works in that directory. A RunResult stays valid
// over later runs because it holds copies of the two capture files, which each run overwrites.
struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

class HmpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool = fs::path(HM_BINARY_DIR) / "tools" / "hmpack";
        // The suite depends on hmpack in the build: a missing one is a broken build, not a skip.
        ASSERT_TRUE(fs::exists(tool)) << "hmpack is not built at " << tool;
        dir = testsupport::MakeScratchDirectory("hm_hmpack_");
        // With an empty dir, a path such as dir / "in.bin" would name a file in the current
        // directory of the test process.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { testsupport::RemoveScratchDirectory(dir); }

    /// Runs hmpack with arguments (each quoted for the shell) in the scratch directory.
    RunResult Run(const std::vector<std::string>& args) {
        // The change of directory stays inside the shell's own process and lets tests use relative
        // names such as packed.dat. Single quotes keep spaces and other shell characters literal,
        // so no argument may contain a single quote itself.
        std::string command = "cd '" + dir.string() + "' && '" + tool.string() + "'";
        for (const std::string& arg : args) {
            command += " '" + arg + "'";
        }
        command += " >stdout.txt 2>stderr.txt";
        // Returns once the shell has ended, so both capture files are complete when they are read.
        // An exit code of 2 arrives as 0x0200, and the shift gives 2 back.
        int status = std::system(command.c_str());
        // The shell's wait status carries the exit code in its second byte.
        return {status == -1 ? -1 : (status >> 8) & 0xFF,
                testsupport::ReadHostFile(dir / "stdout.txt"),
                testsupport::ReadHostFile(dir / "stderr.txt")};
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    fs::path tool;
    fs::path dir;
};

Bytes TextBytes(std::size_t size) {
    const std::string words = "the quick brown fox jumps over the lazy dog; halven vault2 books ";
    Bytes bytes(size);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The top four bits of the state move the place in the text by 0 to 15, so the result is
        // jumbled but uses few different characters, and equal sizes give equal bytes.
        bytes[i] = static_cast<std::uint8_t>(words[(i + (state >> 28)) % words.size()]);
    }
    return bytes;
}

TEST_F(HmpackTest, ImplodeThenExplodeGivesBackTheInput) {
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"empty", {}}, {"text", TextBytes(300000)}, {"mixed", PatternBytes(70000)}};
    for (const char* dict : {"1024", "2048", "4096"}) {
        for (const auto& [label, data] : inputs) {
            SCOPED_TRACE(std::string(label) + " at " + dict);
            // The same three names serve all nine rounds, so from the second on hmpack also has to
            // replace files that exist.
            WriteHostFile(dir / "in.bin", data);
            ASSERT_EQ(Run({"implode", "--dict", dict, "in.bin", "packed.imp"}).exitCode, 0);
            RunResult result = Run({"explode", "packed.imp", "out.bin"});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(ReadHostFile(dir / "out.bin"), data);
        }
    }
}

TEST_F(HmpackTest, CreateListAndExtractAnArchive) {
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    const Bytes first = TextBytes(25000);
    const Bytes second = PatternBytes(7);
    WriteHostFile(dir / "src" / "FIRST.DAT", first);
    WriteHostFile(dir / "src" / "two.bin", second);

    // One input is named by a relative path and one by an absolute path; both are extracted under
    // their bare file names. Blocks of 10000 cut 25000 bytes into three, and the 7 bytes make one.
    // With the table written last, the first data follow the eight-byte header directly, at offset
    // 8.
    RunResult created = Run({"create", "packed.dat", "src/FIRST.DAT", Path("src/two.bin"), "--dict",
                             "1024", "--block-size", "10000", "--table-last"});
    ASSERT_EQ(created.exitCode, 0) << created.err;

    RunResult listed = Run({"list", "packed.dat"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // name, size, data offset, blocks: FIRST.DAT starts right after the header.
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("FIRST\\.DAT +25000 +8 +3 ")))
        << listed.out;
    // The offset depends on how well FIRST.DAT packs, so any number passes.
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("two\\.bin +7 +[0-9]+ +1 ")))
        << listed.out;

    RunResult extracted = Run({"extract", "packed.dat", Path("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(ReadHostFile(dir / "out" / "FIRST.DAT"), first);
    EXPECT_EQ(ReadHostFile(dir / "out" / "two.bin"), second);
}

TEST_F(HmpackTest, BadInputGetsAClearErrorAndAFailingStatus) {
    WriteHostFile(dir / "plain.txt", TextBytes(100));
    WriteHostFile(dir / "short.dat", Bytes(5, 0));
    WriteHostFile(dir / "a", Bytes(3, 1));
    WriteHostFile(dir / "averylongname.bin", Bytes(3, 1));
    fs::create_directories(dir / "out");
    // An archive whose first block header is damaged: header, table, then prefix and stream.
    ASSERT_EQ(Run({"create", "damaged.dat", "plain.txt", "a"}).exitCode, 0);
    Bytes damaged = ReadHostFile(dir / "damaged.dat");
    // Index 94 is the first byte of the first stream: 8 bytes of header, 50 of table for the two
    // files, 36 of prefix. Another file in the archive would lengthen the table and move it.
    damaged[8 + 50 + 36] = 0x09;
    WriteHostFile(dir / "damaged.dat", damaged);
    // Named as the output of three failing commands and compared at the end, to show that none of
    // them touched it.
    WriteHostFile(dir / "keep.out", Bytes(4, 2));

    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"explode", "plain.txt", "keep.out"}, "is not a DCL implode stream"},
        {{"explode", "missing.imp", "keep.out"}, "cannot open 'missing.imp'"},
        {{"implode", "--dict", "3000", "plain.txt", "keep.out"}, "--dict"},
        {{"list", "short.dat"}, "Read error, failed to input the header data!"},
        {{"extract", "missing.dat", "out"}, "Failed to open the file!"},
        {{"extract", "damaged.dat", "out"}, "in the archive 'damaged.dat' is damaged"},
        {{"extract", "damaged.dat", "nodir"}, "the output directory 'nodir' does not exist"},
        {{"create", "new.dat", "plain.txt", "averylongname.bin"}, "not a file name of 1 to 12"},
        {{"create", "new.dat", "plain.txt", "a", "--block-size", "1048576"}, "--block-size"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{}, "A subcommand is required"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& arg : c.args) {
            label += arg + " ";
        }
        SCOPED_TRACE(label);
        RunResult result = Run(c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
    // Nothing that was there before is lost, and a refused archive is not written.
    EXPECT_EQ(ReadHostFile(dir / "keep.out"), Bytes(4, 2));
    // Both refused create commands named new.dat as their archive.
    EXPECT_FALSE(fs::exists(dir / "new.dat"));
}

TEST_F(HmpackTest, HelpNamesEveryCommand) {
    // Help that was asked for counts as success and goes to standard output, unlike the errors
    // above.
    RunResult result = Run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* command : {"explode", "implode", "list", "extract", "create"}) {
        EXPECT_NE(result.out.find(command), std::string::npos) << command;
    }
    RunResult createHelp = Run({"create", "--help"});
    EXPECT_NE(createHelp.out.find("--block-size"), std::string::npos) << createHelp.out;
}

} // namespace
