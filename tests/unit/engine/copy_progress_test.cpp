// Tree copy with progress: report sequences, directory copies, failures and the transfer state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/cd_image_support.h"
#include "copy_test_support.h"
#include "engine/TreeCopy.h"
#include "lib/XB_log.h"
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
    std::vector<std::int64_t> fileBytesDone;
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
    int stopAt;          ///< the report answered negative
    std::size_t reports; ///< reports delivered in all
};

class CopyFileStop : public CopyTest, public ::testing::WithParamInterface<StopCase> {};

// Only a complete copy takes the destination's place: a stop leaves the destination as it was
// (missing, or with its old contents) and nothing beside it.
TEST_P(CopyFileStop, NegativeAnswerStopsWithoutRecordingAndLeavesTheDestinationAsItWas) {
    WriteHostFile(Host("source.bin"), PatternBytes(25000));
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "destination existed" : "no destination");
        recorder.reports.clear();
        recorder.stopAt = GetParam().stopAt;
        if (existed) {
            WriteHostFile(Host("copy.bin"), PatternBytes(300, 5));
        }

        EXPECT_FALSE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin"));

        EXPECT_EQ(recorder.reports.size(), GetParam().reports);
        EXPECT_EQ(LastError(), "No recorded errors.");
        if (existed) {
            EXPECT_EQ(ReadHostFile(Host("copy.bin")), PatternBytes(300, 5));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Host("copy.bin"))));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), existed ? 2 : 1)
            << "a temporary file was left";
    }
}

// Stopping at the report after the last chunk fails the copy although every byte was read.
INSTANTIATE_TEST_SUITE_P(Reports, CopyFileStop,
                         ::testing::Values(StopCase{0, 1}, StopCase{2, 3}, StopCase{3, 4}));

// The system moves a file between two plain files on one disk; from another file system, a CD
// image or a source with holes the bytes pass through the program. The reports and the copy are
// the same whichever way they went, over several of the system's moves and a partial chunk.
TEST_F(CopyTest, EverySourceGivesTheSameReportsAndBytesWhoeverMovesThem) {
    constexpr std::size_t SIZE = 600001;
    const std::vector<std::uint8_t> contents = PatternBytes(SIZE);
    std::vector<std::int64_t> expected;
    for (std::int64_t done = 0; done < static_cast<std::int64_t>(SIZE); done += 10000) {
        expected.push_back(done);
    }
    expected.push_back(SIZE);
    std::error_code ignored;
    const fs::path shm = fs::path("/dev/shm") / root.filename();
    const bool hasShm = fs::create_directories(shm, ignored);
    WriteHostFile(Host("source.bin"), contents);
    std::vector<std::pair<std::string, std::string>> sources = {{"same disk", "t:\\source.bin"}};
    if (hasShm) {
        WriteHostFile(shm / "source.bin", contents);
        sources.emplace_back("another file system", (shm / "source.bin").string());
    }
    char imageDrive = 0;
    if (cdtest::HasXorriso()) {
        fs::create_directories(Host("tree"));
        WriteHostFile(Host("tree/SOURCE.BIN"), contents);
        ASSERT_TRUE(cdtest::MakeIso(Host("tree"), Host("game.iso"), cdtest::Naming::LEVEL1));
        imageDrive = drives::MapCdDrive(Host("game.iso").string().c_str());
        ASSERT_NE(imageDrive, 0);
        sources.emplace_back("CD image", std::string{imageDrive} + ":\\source.bin");
    }
    // Holes, then data at the start of a chunk, in the middle of one and in the last one.
    { std::ofstream create(Host("sparse.bin"), std::ios::binary); }
    fs::resize_file(Host("sparse.bin"), SIZE);
    {
        std::fstream file(Host("sparse.bin"), std::ios::binary | std::ios::in | std::ios::out);
        for (std::int64_t at : {0, 12345, 300000, 599999}) {
            file.seekp(at);
            file.put(static_cast<char>(contents[static_cast<std::size_t>(at)]));
        }
    }
    const std::vector<std::uint8_t> sparse = ReadHostFile(Host("sparse.bin"));
    sources.emplace_back("source with holes", "t:\\sparse.bin");

    for (const auto& [kind, source] : sources) {
        SCOPED_TRACE(kind);
        recorder.reports.clear();
        ASSERT_TRUE(CopyFileWithProgress(source.c_str(), "t:\\copy.bin")) << LastError();
        EXPECT_EQ(recorder.FileBytesDone(), expected);
        EXPECT_EQ(ReadHostFile(Host("copy.bin")), kind == "source with holes" ? sparse : contents);
    }
    if (imageDrive != 0) {
        drives::ClearDrive(imageDrive);
    }
    fs::remove_all(shm, ignored);
}

TEST_F(CopyTest, ExistingDestinationIsReplacedWhole) {
    WriteHostFile(Host("source.bin"), PatternBytes(300));
    WriteHostFile(Host("copy.bin"), PatternBytes(50000, 9));

    ASSERT_TRUE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin"));

    EXPECT_EQ(ReadHostFile(Host("copy.bin")), PatternBytes(300));
}

// Each message names the file and, on its next line, the system's reason.
TEST_F(CopyTest, FailuresAreRecordedWithTheSystemsReasonAndTheFileIsStillCounted) {
    WriteHostFile(Host("source.bin"), PatternBytes(100));
    fs::create_directories(Host("adir"));
    const std::string noFile = std::strerror(ENOENT);
    const std::string isDir = std::strerror(EISDIR);
    struct Case {
        const char* source;
        const char* destination;
        std::string message;
    } cases[] = {
        {"t:\\missing.bin", "t:\\copy.bin",
         "Failed to open the file 't:\\missing.bin' for reading!\n" + noFile},
        {"t:\\source.bin", "t:\\nodir\\copy.bin",
         "Failed to open the file 't:\\nodir\\copy.bin' for writing!\n" + noFile},
        {"t:\\source.bin", "t:\\adir", "Failed to open the file 't:\\adir' for writing!\n" + isDir},
        {"t:\\adir", "t:\\copy.bin", "Failed to find the size of the file 't:\\adir'!\n" + isDir},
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
    EXPECT_FALSE(fs::exists(Host("copy.bin")));
    EXPECT_TRUE(fs::is_empty(Host("adir")));
}

// A source that shrinks while it is copied: the chunk that cannot be read in full fails.
TEST_F(CopyTest, SourceThatEndsEarlyFailsTheReadNamingTheFile) {
    WriteHostFile(Host("source.bin"), PatternBytes(600000));
    struct Shrinker {
        fs::path file;
        int reports = 0;
        static int Callback(CopyProgress*, void* context) {
            auto* self = static_cast<Shrinker*>(context);
            if (++self->reports == 2) {
                fs::resize_file(self->file, 0);
            }
            return 0;
        }
    } shrinker{Host("source.bin")};
    BeginTransfer(&Shrinker::Callback, &shrinker, 1, 600000);

    EXPECT_FALSE(CopyFileWithProgress("t:\\source.bin", "t:\\copy.bin"));

    EXPECT_EQ(LastError(), "Failed to read 10000 byte! (file 't:\\source.bin')\n"
                           "The file ended before its last byte.");
    EXPECT_LT(shrinker.reports, 61) << "the copy went on to the end";
    EXPECT_FALSE(fs::exists(Host("copy.bin")));
}

// A full disk refuses bytes wherever the stream hands them over: in a chunk or at the close.
// The check runs in a child of this test binary inside a private mount namespace, over a small
// tmpfs that only it can see and that it fills first.
constexpr const char* SMALL_DISK_VARIABLE = "HM_COPY_SMALL_DISK";

/// Fills the disk at `directory` with one file until it refuses more.
void FillDisk(const fs::path& directory) {
    std::ofstream filler(directory / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush()) {
    }
}

TEST_F(CopyTest, FullDiskFailsTheCopyWithTheReasonAndKeepsTheOldFile) {
    if (const char* disk = std::getenv(SMALL_DISK_VARIABLE)) {
        const fs::path old = fs::path(disk) / "old.bin";
        WriteHostFile(old, PatternBytes(1000, 3));
        FillDisk(disk);
        const std::string full = std::strerror(ENOSPC);
        // A small file fits the stream's buffer and fails when it is closed; a large one fails
        // in the chunk whose bytes the stream could not pass on, well before its last chunk.
        struct Case {
            std::size_t size;
            fs::path destination;
            std::string message;
            std::size_t maxReports;
        } cases[] = {
            {100, old, "Failed to write the end of the file '" + old.string() + "'!\n" + full, 2},
            {1000000, fs::path(disk) / "new.bin",
             "Failed to write 10000 byte! (file '" + std::string(disk) + "/new.bin')\n" + full, 60},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.size);
            recorder.reports.clear();
            g_errorRegistry.Clear();
            WriteHostFile(Host("source.bin"), PatternBytes(c.size));
            EXPECT_FALSE(CopyFileWithProgress("t:\\source.bin", c.destination.string().c_str()));
            EXPECT_EQ(LastError(), c.message);
            EXPECT_LE(recorder.reports.size(), c.maxReports);
            EXPECT_GE(recorder.reports.size(), 2u);
        }
        EXPECT_EQ(ReadHostFile(old), PatternBytes(1000, 3));
        EXPECT_FALSE(fs::exists(fs::path(disk) / "new.bin"));
        EXPECT_EQ(std::distance(fs::directory_iterator(disk), {}), 2)
            << "a temporary file was left";
        return;
    }

    RunOnSmallDisk(SMALL_DISK_VARIABLE, 65536);
}

// A directory copy onto a disk that fills up: the files opened ahead take space side by side,
// but the copy ends as one of one file after the other would: the files that fit are whole,
// the first that does not fails naming it, and nothing else is left. Run like the test above.
constexpr const char* SMALL_DIRECTORY_DISK_VARIABLE = "HM_COPY_SMALL_DIRECTORY_DISK";

TEST_F(CopyTest, DirectoryCopyOntoAFillingDiskEndsAtTheFirstFileThatDoesNotFit) {
    if (const char* disk = std::getenv(SMALL_DIRECTORY_DISK_VARIABLE)) {
        // The sources lie on the disk too (so that the system moves their bytes), and leave
        // 16 MiB free: two of these files fit, the third does not; moved side by side, three at
        // once each fill a third of it.
        constexpr std::size_t SIZE = 6000000;
        const fs::path small(disk);
        fs::create_directories(small / "src");
        for (int i = 0; i < 4; ++i) {
            WriteHostFile(small / "src" / ("f" + std::to_string(i)),
                          PatternBytes(SIZE, static_cast<std::uint32_t>(i + 1)));
        }
        ASSERT_TRUE(drives::SetDrive('u', disk, false));

        EXPECT_FALSE(CopyDirectoryFiles("u:\\", "u:\\", "src\\", "dst\\"));

        std::vector<std::string> order;
        for (const CopyReport& report : recorder.reports) {
            if (order.empty() || order.back() != report.fileName) {
                order.push_back(report.fileName);
            }
        }
        ASSERT_EQ(order.size(), 3u) << "the copy ended elsewhere than at the file that did not fit";
        EXPECT_EQ(g_transferState.progress.filesFound, 3);
        const std::string failed = order[2].substr(order[2].rfind('\\') + 1);
        const std::string error = LastError();
        EXPECT_NE(error.find("Failed to write"), std::string::npos) << error;
        EXPECT_NE(error.find("'u:\\dst\\" + failed + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string name = order[i].substr(order[i].rfind('\\') + 1);
            EXPECT_EQ(ReadHostFile(small / "dst" / name),
                      PatternBytes(SIZE, static_cast<std::uint32_t>(std::stoi(name.substr(1)) + 1)))
                << name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(small / "dst"), {}), 2)
            << "something else was left";
        drives::ClearDrive('u');
        return;
    }

    RunOnSmallDisk(SMALL_DIRECTORY_DISK_VARIABLE, 40800000);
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

    EXPECT_EQ(LastError(), "Failed to create the directory 't:\\no\\such\\'!\n" +
                               std::string(std::strerror(ENOENT)));
    EXPECT_TRUE(LastErrorIsEngine());
    EXPECT_TRUE(recorder.reports.empty());
}

// readdir order is the host's, so the test finds out which file failed and checks what follows.
#ifndef _WIN32
// POSIX only: FIFOs and symbolic links.
// Files of a directory are opened ahead and their bytes moved side by side while one is
// reported, but the reports come as from one file after the other, and a stop leaves only the
// files reported in full: nothing of those opened ahead, nothing beside them.
TEST_F(CopyTest, DirectoryCopyOfLargeFilesReportsFileAfterFileAndAStopLeavesNothingAhead) {
    const std::vector<std::size_t> sizes = {300000, 65536, 7, 1000000, 140001, 65535, 250000};
    fs::create_directories(Host("cd/data"));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        WriteHostFile(Host("cd/data/f" + std::to_string(i)),
                      PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
    }
    // The reports a copy of one file after the other gives, in the order of the search.
    fs::create_directories(Host("install"));
    ASSERT_TRUE(CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "data\\", "")) << LastError();
    const std::vector<CopyReport> all = recorder.reports;
    std::vector<std::string> order;
    std::vector<std::size_t> lastReportOf; // the index of each file's last report
    std::int64_t bytes = 0;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::string name = all[at].fileName;
        order.push_back(name);
        const std::size_t size = sizes[std::stoul(name.substr(name.rfind('f') + 1))];
        SCOPED_TRACE(name);
        for (std::int64_t done = 0;; done = std::min<std::int64_t>(done + 10000, size)) {
            ASSERT_LT(at, all.size());
            EXPECT_EQ(all[at].fileName, name);
            EXPECT_EQ(all[at].fileSize, static_cast<std::int64_t>(size));
            EXPECT_EQ(all[at].fileBytesDone, done);
            EXPECT_EQ(all[at].bytesCopied, bytes + done);
            EXPECT_EQ(all[at].filesFound, static_cast<std::int32_t>(order.size()));
            ++at;
            if (done == static_cast<std::int64_t>(size)) {
                break;
            }
        }
        bytes += static_cast<std::int64_t>(size);
        lastReportOf.push_back(at - 1);
    }
    ASSERT_EQ(order.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(ReadHostFile(Host("install/f" + std::to_string(i))),
                  PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
    }

    // Stopped: at the first report, inside the first file, at the last report of the second
    // (which fails it although it is whole), at the first of a large file further on.
    for (const std::size_t stopAt :
         {std::size_t{0}, std::size_t{7}, lastReportOf[1], lastReportOf[2] + 1}) {
        SCOPED_TRACE("stopped at report " + std::to_string(stopAt));
        fs::remove_all(Host("install"));
        fs::create_directories(Host("install"));
        recorder.reports.clear();
        recorder.stopAt = static_cast<int>(stopAt);
        BeginTransfer(&CopyRecorder::Callback, &recorder, 1562, 540393000);

        EXPECT_FALSE(CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "data\\", ""));

        ASSERT_EQ(recorder.reports.size(), stopAt + 1);
        for (std::size_t i = 0; i <= stopAt; ++i) {
            EXPECT_EQ(recorder.reports[i].fileName, all[i].fileName);
            EXPECT_EQ(recorder.reports[i].fileBytesDone, all[i].fileBytesDone);
            EXPECT_EQ(recorder.reports[i].bytesCopied, all[i].bytesCopied);
        }
        std::size_t whole = 0;
        while (whole < order.size() && lastReportOf[whole] < stopAt) {
            ++whole;
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            const fs::path copy = Host("install/" + order[i].substr(order[i].rfind('\\') + 1));
            EXPECT_EQ(fs::exists(copy), i < whole) << copy;
        }
        EXPECT_EQ(
            static_cast<std::size_t>(std::distance(fs::directory_iterator(Host("install")), {})),
            whole)
            << "a file opened ahead was left";
    }
}

TEST_F(CopyTest, FirstFailingFileEndsTheDirectoryCopy) {
    fs::create_directories(Host("cd/data"));
    for (int i = 0; i < 6; ++i) {
        WriteHostFile(Host("cd/data/f" + std::to_string(i)), PatternBytes(3));
    }
    // A link to nothing is listed like a file but cannot be opened.
    fs::create_symlink(Host("nowhere"), Host("cd/data/broken"));

    EXPECT_FALSE(CopyDirectoryFiles("t:\\cd\\", "t:\\", "data\\", "data\\"));

    EXPECT_EQ(LastError(), "Failed to open the file 't:\\cd\\data\\broken' for reading!\n" +
                               std::string(std::strerror(ENOENT)));
    std::int32_t found = g_transferState.progress.filesFound;
    auto copied = std::distance(fs::directory_iterator(Host("data")), {});
    EXPECT_EQ(copied, found - 1) << "files after the failing one were attempted";
    EXPECT_EQ(recorder.reports.size(), static_cast<std::size_t>(2 * (found - 1)));
}
#endif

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

// Only regular files are copied. A FIFO nobody writes would hold an open for ever; a device
// could be read for ever. Both are passed over with a log line and are not counted.
#ifndef _WIN32
// POSIX only: FIFOs and symbolic links.
TEST_F(CopyTest, DirectoryCopySkipsPipesAndDevicesWithALogLine) {
    fs::create_directories(Host("cd/data"));
    WriteHostFile(Host("cd/data/a.dat"), PatternBytes(12000, 1));
    WriteHostFile(Host("cd/data/b.dat"), PatternBytes(7, 2));
    ASSERT_EQ(std::system(("mkfifo " + Host("cd/data/pipe").string()).c_str()), 0);
    fs::create_symlink("/dev/zero", Host("cd/data/zero"));
    ASSERT_TRUE(g_logFile.Open("t:\\copy.log", false));

    const bool copied = CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "data\\", "");
    g_logFile.Close();

    ASSERT_TRUE(copied) << LastError();
    EXPECT_EQ(ReadHostFile(Host("install/a.dat")), PatternBytes(12000, 1));
    EXPECT_EQ(ReadHostFile(Host("install/b.dat")), PatternBytes(7, 2));
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("install")), {}), 2);
    EXPECT_EQ(g_transferState.progress.filesFound, 2);
    EXPECT_EQ(g_transferState.progress.bytesCopied, 12007);
    const std::vector<std::uint8_t> bytes = ReadHostFile(Host("copy.log"));
    const std::string log(bytes.begin(), bytes.end());
    for (const char* name : {"pipe", "zero"}) {
        EXPECT_NE(log.find(std::string("Skipped 't:\\cd\\data\\") + name +
                           "': not a regular file (a pipe, socket or device)."),
                  std::string::npos)
            << log;
    }
}
#endif

// Asked to copy one directly, the copy refuses it at once instead of waiting for a writer.
#ifndef _WIN32
// POSIX only: FIFOs and symbolic links.
TEST_F(CopyTest, APipeGivenAsTheSourceIsRefusedWithoutWaiting) {
    ASSERT_EQ(std::system(("mkfifo " + Host("pipe").string()).c_str()), 0);

    EXPECT_FALSE(CopyFileWithProgress("t:\\pipe", "t:\\copy.bin"));

    EXPECT_EQ(LastError(), "The file 't:\\pipe' is not a regular file (it is a pipe, socket or "
                           "device) and cannot be copied!");
    EXPECT_FALSE(fs::exists(Host("copy.bin")));
}
#endif

// A link in the install directory is replaced by the copy; what it points to outside is never
// written, whether it exists or not.
#ifndef _WIN32
// POSIX only: FIFOs and symbolic links.
TEST_F(CopyTest, LinkInTheDestinationIsReplacedAndItsTargetLeftAlone) {
    fs::create_directories(Host("cd/halven"));
    fs::create_directories(Host("install"));
    fs::create_directories(Host("outside"));
    WriteHostFile(Host("outside/victim"), PatternBytes(40, 4));
    struct Case {
        const char* name;
        const char* target;
    } cases[] = {{"moor.exe", "victim"}, {"z.cfg", "created"}};
    for (const Case& c : cases) {
        WriteHostFile(Host("cd/halven/" + std::string(c.name)), PatternBytes(30000, 6));
        fs::create_symlink(Host("outside") / c.target, Host("install") / c.name);
    }

    ASSERT_TRUE(CopyDirectoryFiles("t:\\cd\\", "t:\\install\\", "halven\\", "")) << LastError();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fs::is_symlink(Host("install") / c.name));
        EXPECT_EQ(ReadHostFile(Host("install") / c.name), PatternBytes(30000, 6));
    }
    EXPECT_EQ(ReadHostFile(Host("outside/victim")), PatternBytes(40, 4));
    EXPECT_FALSE(fs::exists(Host("outside/created")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("install")), {}), 2);
}
#endif

// Sizes past 2 GiB and 4 GiB. The sources are sparse, so they take no disk space; the copy keeps
// their zero chunks as holes, so the copies take none either. A few marked bytes check that the
// data after each hole lands at its offset.
constexpr std::int64_t GIB = std::int64_t{1024} * 1024 * 1024;

void MakeSparseFile(const fs::path& path, std::int64_t size,
                    const std::vector<std::int64_t>& marks) {
    { std::ofstream create(path, std::ios::binary); }
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::int64_t at : marks) {
        file.seekp(at);
        file.put(static_cast<char>('A' + at % 26));
    }
    ASSERT_TRUE(file.good()) << path;
}

void ExpectMarks(const fs::path& path, std::int64_t size, const std::vector<std::int64_t>& marks) {
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), size) << path;
    std::ifstream file(path, std::ios::binary);
    for (std::int64_t at : marks) {
        file.seekg(at);
        EXPECT_EQ(file.get(), 'A' + at % 26) << path << " at " << at;
    }
}

/// A scratch directory for the sparse files, mapped as drive s:. It lies in /dev/shm where that
/// is a directory we may write: holes read back from there without any disk traffic. Elsewhere
/// the same tests run on the scratch drive's directory, only slower.
class LargeCopyTest : public CopyTest {
protected:
    void SetUp() override {
        CopyTest::SetUp();
        std::error_code error;
        large = fs::path("/dev/shm") / ("hm_large_" + root.filename().string());
        if (!fs::create_directories(large, error)) {
            large = root / "large";
            fs::create_directories(large);
        }
        ASSERT_TRUE(drives::SetDrive(LARGE_DRIVE, large.string().c_str(), false));
    }
    void TearDown() override {
        drives::ClearDrive(LARGE_DRIVE);
        std::error_code ignored;
        fs::remove_all(large, ignored);
        CopyTest::TearDown();
    }

    static constexpr char LARGE_DRIVE = 's';
    fs::path large;
};

TEST_F(LargeCopyTest, ThreeFilesOfOneGiBGiveTotalsPastTwoGiB) {
    const std::vector<std::int64_t> marks = {0, 12345, GIB / 2, GIB - 1};
    fs::create_directories(large / "cd/data");
    for (const char* name : {"one.dat", "two.dat", "three.dat"}) {
        MakeSparseFile(large / "cd/data" / name, GIB, marks);
    }
    BeginTransfer(&CopyRecorder::Callback, &recorder, 3, 540393000);

    ASSERT_TRUE(CopyDirectoryFiles("s:\\cd\\", "s:\\install\\", "data\\", "")) << LastError();

    for (const char* name : {"one.dat", "two.dat", "three.dat"}) {
        ExpectMarks(large / "install" / name, GIB, marks);
    }
    ASSERT_FALSE(recorder.reports.empty());
    const CopyReport& last = recorder.reports.back();
    EXPECT_EQ(last.bytesCopied, 3 * GIB);
    EXPECT_EQ(last.filesFound, 3);
    EXPECT_EQ(last.fileSize, GIB);
    EXPECT_EQ(last.fileBytesDone, GIB);
    EXPECT_TRUE(std::is_sorted(
        recorder.reports.begin(), recorder.reports.end(),
        [](const CopyReport& a, const CopyReport& b) { return a.bytesCopied < b.bytesCopied; }))
        << "the total went backwards";
}

TEST_F(LargeCopyTest, FileOfMoreThanFourGiBIsCopied) {
    const std::int64_t size = 4 * GIB + 7;
    const std::vector<std::int64_t> marks = {2 * GIB - 1, 2 * GIB, 4 * GIB - 1, 4 * GIB + 3,
                                             size - 1};
    MakeSparseFile(large / "big.dat", size, marks);
    struct Counter {
        std::int64_t reports = 0;
        CopyProgress last;
        static int Callback(CopyProgress* progress, void* context) {
            auto* self = static_cast<Counter*>(context);
            ++self->reports;
            self->last = *progress;
            return 0;
        }
    } counter;
    BeginTransfer(&Counter::Callback, &counter, 1, size);

    ASSERT_TRUE(CopyFileWithProgress("s:\\big.dat", "s:\\copy.dat")) << LastError();

    ExpectMarks(large / "copy.dat", size, marks);
    EXPECT_EQ(counter.reports, 1 + (size + TRANSFER_CHUNK_SIZE - 1) / TRANSFER_CHUNK_SIZE);
    EXPECT_EQ(counter.last.fileSize, size);
    EXPECT_EQ(counter.last.fileBytesDone, size);
    EXPECT_EQ(counter.last.bytesCopied, size);
}

TEST(TransferState, ExtractedEntriesAddPastTwoGiB) {
    CopyRecorder recorder;
    BeginTransfer(&CopyRecorder::Callback, &recorder, 2, 540393000);
    g_transferState.progress.bytesCopied = 2 * GIB - 100; // as left by the directory copies
    ExtractProgress entry{"BIG.DAT", 3 * GIB, 0};
    OnExtractProgress(&entry, 0);
    entry.entryBytesDone = 3 * GIB - 1;
    OnExtractProgress(&entry, 0);

    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[0].bytesCopied, 5 * GIB - 100);
    EXPECT_EQ(recorder.reports[1].fileBytesDone, 3 * GIB - 1);
    EXPECT_EQ(recorder.reports[1].fileSize, 3 * GIB);
    BeginTransfer(nullptr, nullptr, 0, 0);
}

// Bars take int ranges: a file up to 2 GiB counts bytes, a larger one coarser units; the whole
// file is always the end of the range and every position lies inside it.
TEST(ProgressBar, UnitsKeepLargeFilesInsideAnIntRange) {
    const struct {
        std::int64_t whole;
        int range;
    } cases[] = {
        {0, 0},
        {25000, 25000},
        {INT32_MAX - 1, INT32_MAX - 1},
        {INT32_MAX, INT32_MAX / 2},
        {3 * GIB, static_cast<int>(3 * GIB / 2)},
        {4 * GIB + 7, static_cast<int>((4 * GIB + 7) / 3)},
        {INT64_MAX / 2, static_cast<int>(INT64_MAX / 2 / (INT64_MAX / 2 / INT32_MAX + 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        const int range = ProgressBarUnits(c.whole, c.whole);
        EXPECT_EQ(range, c.range);
        EXPECT_GE(range, 0);
        EXPECT_EQ(ProgressBarUnits(0, c.whole), 0);
        EXPECT_LE(ProgressBarUnits(c.whole / 2, c.whole), range);
        EXPECT_GE(ProgressBarUnits(c.whole / 2, c.whole), range / 2 - 1);
    }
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
