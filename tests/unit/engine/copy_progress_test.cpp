// Tree copy with progress: report sequences, directory copies, failures and the transfer state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_test_support.h"
#include "engine/TreeCopy.h"
#include "platform/crt.h"

namespace {

using namespace engine_test;
namespace fs = std::filesystem;

class CopyTest : public ScratchDriveTest {
protected:
    void SetUp() override {
        ScratchDriveTest::SetUp();
        BeginTransfer(&CopyRecorder::Callback, &recorder, 1562, 540393000);
    }
    void TearDown() override {
        BeginTransfer(nullptr, nullptr, 0, 0);
        ScratchDriveTest::TearDown();
    }

    CopyRecorder recorder;
};

struct ChunkCase {
    std::size_t size;
    std::vector<std::int32_t> fileBytesDone;
};

class CopyFileChunks : public CopyTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(CopyFileChunks, ReportsBeforeTheFirstChunkAndAfterEveryChunk) {
    const ChunkCase& param = GetParam();
    std::vector<std::uint8_t> contents = PatternBytes(param.size);
    WriteHostFile(Host("source.bin"), contents);

    ASSERT_TRUE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin")) << LastError();

    EXPECT_EQ(recorder.FileBytesDone(), param.fileBytesDone);
    for (const CopyReport& report : recorder.reports) {
        EXPECT_EQ(report.fileSize, static_cast<std::int32_t>(param.size));
        EXPECT_EQ(report.fileName, "t:\\source.bin");
        EXPECT_EQ(report.filesFound, 1);
        EXPECT_EQ(report.bytesCopied, report.fileBytesDone);
        EXPECT_EQ(report.expectedFiles, 1562);
        EXPECT_EQ(report.expectedBytes, 540393000);
    }
    EXPECT_EQ(ReadHostFile(Host("copy.bin")), contents);
    EXPECT_TRUE(fs::exists(Host("copy.bin")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyFileChunks,
                         ::testing::Values(ChunkCase{0, {0}}, ChunkCase{1, {0, 1}},
                                           ChunkCase{10000, {0, 10000}},
                                           ChunkCase{10001, {0, 10000, 10001}},
                                           ChunkCase{25000, {0, 10000, 20000, 25000}}));

struct StopCase {
    int stopAt;            ///< the report answered negative
    std::size_t reports;   ///< reports delivered in all
    std::size_t copiedOut; ///< bytes in the destination afterwards
};

class CopyFileStop : public CopyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CopyFileStop, NegativeAnswerStopsWithoutRecordingAndKeepsThePartialFile) {
    WriteHostFile(Host("source.bin"), PatternBytes(25000));
    recorder.stopAt = GetParam().stopAt;

    EXPECT_FALSE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin"));

    EXPECT_EQ(recorder.reports.size(), GetParam().reports);
    EXPECT_EQ(fs::file_size(Host("copy.bin")), GetParam().copiedOut);
    EXPECT_EQ(LastError(), "No recorded errors.");
}

// Stopping at the report after the last chunk fails the copy although the file is complete.
INSTANTIATE_TEST_SUITE_P(Reports, CopyFileStop,
                         ::testing::Values(StopCase{0, 1, 0}, StopCase{2, 3, 20000},
                                           StopCase{3, 4, 25000}));

TEST_F(CopyTest, ExistingDestinationIsReplacedWhole) {
    WriteHostFile(Host("source.bin"), PatternBytes(300));
    WriteHostFile(Host("copy.bin"), PatternBytes(50000, 9));

    ASSERT_TRUE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin"));

    EXPECT_EQ(ReadHostFile(Host("copy.bin")), PatternBytes(300));
}

TEST_F(CopyTest, FailuresAreRecordedAndTheFileIsStillCounted) {
    WriteHostFile(Host("source.bin"), PatternBytes(100));
    struct Case {
        const char* source;
        const char* destination;
        std::string message;
    } cases[] = {
        {"t:\\missing.bin", "t:\\copy.bin",
         "Failed to open the file 't:\\missing.bin' for reading!"},
        {"t:\\source.bin", "t:\\nodir\\copy.bin",
         "Failed to open the file 't:\\nodir\\copy.bin' for writing!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_errorRegistry.Clear();
        std::int32_t before = g_transferState.progress.filesFound;
        EXPECT_FALSE(CopyFileWithProgress(c.source, c.destination));
        EXPECT_EQ(LastError(), c.message);
        EXPECT_TRUE(LastErrorIsEngine());
        EXPECT_EQ(g_transferState.progress.filesFound, before + 1);
    }
    EXPECT_TRUE(recorder.reports.empty());
}

// A full disk refuses bytes wherever the stream hands them over: in a chunk or at the close.
TEST_F(CopyTest, WriteRefusedByAFullDiskFailsTheCopy) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    // A small file fits the stream's buffer and fails when it is closed; a large one fails in
    // the chunk whose bytes the stream could not pass on, well before its last chunk.
    struct Case {
        std::size_t size;
        const char* message;
        std::size_t maxReports;
    } cases[] = {{100, "Failed to write the end of the file '/dev/full'!", 2},
                 {1000000, "Failed to write 10000 byte!", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        recorder.reports.clear();
        g_errorRegistry.Clear();
        WriteHostFile(Host("source.bin"), PatternBytes(c.size));
        EXPECT_FALSE(CopyFileWithProgress("t:\\source.bin", "/dev/full"));
        EXPECT_EQ(LastError(), c.message);
        EXPECT_LE(recorder.reports.size(), c.maxReports);
        EXPECT_GE(recorder.reports.size(), 2u);
    }
}

TEST_F(CopyTest, DirectoryCopyTakesFilesAndSkipsSubDirectories) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.txt", 0}, {"B.DAT", 25000}, {"c.bin", 10000}, {"d", 7}};
    fs::create_directories(Host("cd/halven/vault2/books"));
    WriteHostFile(Host("cd/halven/vault2/books/inner.txt"), PatternBytes(10));
    std::int64_t total = 0;
    std::size_t expectedReports = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        WriteHostFile(Host("cd/halven/vault2/" + files[i].first),
                      PatternBytes(files[i].second, static_cast<std::uint32_t>(i)));
        total += static_cast<std::int64_t>(files[i].second);
        expectedReports += 1 + (files[i].second + 9999) / 10000;
    }
    fs::create_directories(Host("install"));

    ASSERT_TRUE(CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "halven\\vault2\\", "vault2\\"))
        << LastError();

    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadHostFile(Host("install/vault2/" + files[i].first)),
                  PatternBytes(files[i].second, static_cast<std::uint32_t>(i)));
    }
    EXPECT_FALSE(fs::exists(Host("install/vault2/books")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("install/vault2")), {}), 4);
    EXPECT_EQ(recorder.reports.size(), expectedReports);
    EXPECT_EQ(g_transferState.progress.filesFound, 4);
    EXPECT_EQ(g_transferState.progress.bytesCopied, total);
    // Each file's first report names it by its full source path.
    for (const CopyReport& report : recorder.reports) {
        EXPECT_EQ(report.fileName.rfind("t:\\cd\\halven\\vault2\\", 0), 0u) << report.fileName;
    }
}

TEST_F(CopyTest, MissingSourceDirectoryStillCreatesTheDestination) {
    fs::create_directories(Host("cd"));

    EXPECT_TRUE(CopyDirectoryFiles("t:\\cd\\", "t:\\", "data\\", "data\\"));

    EXPECT_TRUE(fs::is_directory(Host("data")));
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(LastError(), "No recorded errors.");
}

TEST_F(CopyTest, ExistingDestinationDirectoryIsAcceptedAndBecomesCurrent) {
    fs::create_directories(Host("cd/data"));
    fs::create_directories(Host("install/data"));
    WriteHostFile(Host("install/data/keep.txt"), PatternBytes(5));
    WriteHostFile(Host("cd/data/new.txt"), PatternBytes(6));

    ASSERT_TRUE(CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "data\\", "data\\"));

    EXPECT_EQ(ReadHostFile(Host("install/data/keep.txt")), PatternBytes(5));
    EXPECT_EQ(ReadHostFile(Host("install/data/new.txt")), PatternBytes(6));
    char cwd[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(crt::stricmp(cwd, "t:\\install\\data"), 0) << cwd;
}

TEST_F(CopyTest, NewDirectoryIsCreatedWithoutChangingTheCurrentDirectory) {
    char before[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(before, sizeof before), nullptr);

    EXPECT_TRUE(EnsureDirectory("t:\\fresh\\"));

    EXPECT_TRUE(fs::is_directory(Host("fresh")));
    char after[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
}

TEST_F(CopyTest, DestinationThatCannotBeCreatedFailsTheDirectoryCopy) {
    fs::create_directories(Host("cd/data"));
    WriteHostFile(Host("cd/data/x.txt"), PatternBytes(5));

    EXPECT_FALSE(CopyDirectoryFiles("t:\\cd\\", "t:\\no\\such\\", "data\\", ""));

    EXPECT_EQ(LastError(), "Failed to create the directory 't:\\no\\such\\'!");
    EXPECT_TRUE(LastErrorIsEngine());
    EXPECT_TRUE(recorder.reports.empty());
}

// readdir order is the host's, so the test finds out which file failed and checks what follows.
TEST_F(CopyTest, FirstFailingFileEndsTheDirectoryCopy) {
    fs::create_directories(Host("cd/data"));
    for (int i = 0; i < 6; ++i) {
        WriteHostFile(Host("cd/data/f" + std::to_string(i)), PatternBytes(3));
    }
    // A link to nothing is listed like a file but cannot be opened.
    fs::create_symlink(Host("nowhere"), Host("cd/data/broken"));

    EXPECT_FALSE(CopyDirectoryFiles("t:\\cd\\", "t:\\", "data\\", "data\\"));

    EXPECT_EQ(LastError(), "Failed to open the file 't:\\cd\\data\\broken' for reading!");
    std::int32_t found = g_transferState.progress.filesFound;
    auto copied = std::distance(fs::directory_iterator(Host("data")), {});
    EXPECT_EQ(copied, found - 1) << "files after the failing one were attempted";
    EXPECT_EQ(recorder.reports.size(), static_cast<std::size_t>(2 * (found - 1)));
}

TEST_F(CopyTest, PathsLongerThanTheBufferAreRefused) {
    const std::string longName(200, 'n');
    fs::create_directories(Host("cd/" + longName));
    // The pattern fits (t:\cd\ + 200 + \*.*); a file name of 60 characters does not.
    WriteHostFile(Host("cd/" + longName + "/" + std::string(60, 'f')), PatternBytes(3));
    const std::string sub = longName + "\\";
    const std::string tooLongRoot = "t:\\" + std::string(300, 'r') + "\\";
    struct Case {
        std::string sourceRoot;
        std::string sourceSub;
        std::string destSub;
    } cases[] = {
        {tooLongRoot, "", ""},       // the search pattern
        {"t:\\cd\\", "", sub + sub}, // the destination directory
        {"t:\\cd\\", sub, "out\\"},  // a file's source path
    };
    for (const Case& c : cases) {
        g_errorRegistry.Clear();
        EXPECT_FALSE(CopyDirectoryFiles(c.sourceRoot.c_str(), "t:\\", c.sourceSub.c_str(),
                                        c.destSub.c_str()));
        EXPECT_NE(LastError().find("is longer than 259 characters!"), std::string::npos)
            << LastError();
        EXPECT_TRUE(LastErrorIsEngine());
    }
    EXPECT_EQ(g_transferState.progress.filesFound, 0);
}

TEST(TransferState, BeginResetsCountersAndEndSendsOneLastEmptyReport) {
    CopyRecorder recorder;
    BeginTransfer(&CopyRecorder::Callback, &recorder, 10, 500);
    ExtractProgress entry{"A.DAT", 300, 0};
    OnExtractProgress(&entry, 0);
    entry.entryBytesDone = 120;
    OnExtractProgress(&entry, 0);

    recorder.stopAt = 2; // the last report's answer is ignored
    EndTransfer();

    ASSERT_EQ(recorder.reports.size(), 3u);
    const CopyReport& last = recorder.reports[2];
    EXPECT_EQ(last.fileBytesDone, 0);
    EXPECT_EQ(last.fileName, "");
    EXPECT_EQ(last.fileSize, 300);
    EXPECT_EQ(last.filesFound, 1);
    EXPECT_EQ(last.bytesCopied, 300);
    EXPECT_EQ(last.expectedFiles, 10);
    EXPECT_EQ(last.expectedBytes, 500);

    BeginTransfer(&CopyRecorder::Callback, &recorder, 3, 4);
    const CopyProgress& progress = g_transferState.progress;
    EXPECT_EQ(progress.fileName, nullptr);
    EXPECT_EQ(
        progress.fileSize + progress.fileBytesDone + progress.filesFound + progress.bytesCopied, 0);
    EXPECT_EQ(progress.expectedFiles, 3);
    EXPECT_EQ(progress.expectedBytes, 4);
    BeginTransfer(nullptr, nullptr, 0, 0);
}

TEST(TransferState, WithoutCallbackReportsAnswerZero) {
    BeginTransfer(nullptr, nullptr, 1, 1);
    EXPECT_EQ(NotifyProgress(), 0);
    ExtractProgress entry{"A.DAT", 10, 0};
    EXPECT_EQ(OnExtractProgress(&entry, 0), 0);
    EndTransfer();
}

TEST(TransferState, ExtractReportsFoldIntoTheCopyRecord) {
    CopyRecorder recorder;
    BeginTransfer(&CopyRecorder::Callback, &recorder, 2, 1000);
    g_transferState.progress.bytesCopied = 100; // as left by earlier directory copies
    struct Step {
        const char* name;
        std::int32_t size;
        std::int32_t done;
    } steps[] = {{"FIRST.DAT", 300, 0}, {"FIRST.DAT", 300, 200}, {"FIRST.DAT", 300, 300},
                 {"SECOND.DAT", 50, 0}, {"SECOND.DAT", 50, 0},   {"SECOND.DAT", 50, 50}};
    for (const Step& step : steps) {
        ExtractProgress entry{step.name, step.size, step.done};
        EXPECT_EQ(OnExtractProgress(&entry, 99), 0);
    }

    // The whole entry counts at its first report; a second 0 report counts it again.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {1, 400}, {1, 400}, {1, 400}, {2, 450}, {3, 500}, {3, 500}};
    ASSERT_EQ(recorder.reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.reports[i].filesFound, expected[i].first);
        EXPECT_EQ(recorder.reports[i].bytesCopied, expected[i].second);
        EXPECT_EQ(recorder.reports[i].fileBytesDone, steps[i].done);
        EXPECT_EQ(recorder.reports[i].fileSize, steps[i].size);
        EXPECT_EQ(recorder.reports[i].fileName, steps[i].name);
    }
    recorder.stopAt = 6;
    ExtractProgress entry{"SECOND.DAT", 50, 50};
    EXPECT_LT(OnExtractProgress(&entry, 0), 0);
    BeginTransfer(nullptr, nullptr, 0, 0);
}

} // namespace
