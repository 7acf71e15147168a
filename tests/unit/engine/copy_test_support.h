// Shared fixtures of the tree copy and archive tests: a scratch drive and a report recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TreeCopy.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/scratch.h"

namespace engine_test {

/// The letter the scratch directory is mapped to.
constexpr char SCRATCH_DRIVE = 't';

/// Writes bytes to a host file, replacing it. Fixtures are made on the host directly, so that
/// they do not depend on the layer under test.
inline void WriteHostFile(const std::filesystem::path& path,
                          const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(testsupport::WriteHostFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << path;
}

/// The whole contents of a host file (empty when it is missing).
inline std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
    const std::string bytes = testsupport::ReadHostFile(path, "");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

/// Deterministic bytes that neither compress to nothing nor repeat in short periods.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Every fourth byte is text-like, so blocks hold both literals and matches.
        bytes[i] = (i % 4 == 0) ? static_cast<std::uint8_t>('a' + i % 7)
                                : static_cast<std::uint8_t>(state);
    }
    return bytes;
}

/// A fresh host directory mapped as drive t:, removed afterwards; the DOS current directory and
/// the error registry are put back as they were.
class ScratchDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive.emplace(SCRATCH_DRIVE, "hm_engine_");
        ASSERT_TRUE(drive->IsReady());
        root = drive->Root();
        g_errorRegistry.Clear();
    }

    void TearDown() override {
        drive.reset();
        g_errorRegistry.Clear();
    }

    /// The host path of a name below the scratch root ("a/b").
    std::filesystem::path Host(const std::string& relative) const { return root / relative; }

    /// Runs the current test again in a child of this test binary, inside a private mount
    /// namespace over a tmpfs of `bytes` that only the child sees, mounted on the scratch folder
    /// "disk" and named by the environment variable `variable`: the test's child part is the one
    /// that finds the variable set. Skips the test where this machine makes no such namespace or
    /// tmpfs, and fails it when the child fails.
    void RunOnSmallDisk(const char* variable, std::size_t bytes) {
        using testsupport::ShellQuote;
        const std::string unshare = testsupport::MountNamespaceCommand();
        if (unshare.empty()) {
            GTEST_SKIP()
                << "no private mount namespace on this machine (unshare -m or -rm refused)";
        }
        const std::filesystem::path disk = Host("disk");
        std::filesystem::create_directories(disk);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
        const std::filesystem::path log = Host("child.log");
        const std::filesystem::path status = Host("status");
        const std::string child = "mount -t tmpfs -o size=" + std::to_string(bytes) +
                                  " hm_small_disk " + ShellQuote(disk.string()) + " || exit 77; " +
                                  variable + "=" + ShellQuote(disk.string()) + " exec " +
                                  ShellQuote(self) + " --gtest_filter=" + ShellQuote(filter);
        const std::string command = unshare + " sh -c " + ShellQuote(child) + " >" +
                                    ShellQuote(log.string()) + " 2>&1; echo $? >" +
                                    ShellQuote(status.string());
        std::system(command.c_str());
        const std::string code = testsupport::ReadHostFile(status, "");
        const std::string childLog = testsupport::ReadHostFile(log, "");
        if (code == "77\n") {
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << childLog;
        }
        EXPECT_EQ(code, "0\n") << childLog;
    }

    std::filesystem::path root;

private:
    std::optional<testsupport::tcScratchDrive> drive;
};

/// A whole copy of one CopyProgress report, the name included.
struct CopyReport {
    std::int64_t fileSize;
    std::int64_t fileBytesDone;
    std::string fileName; ///< "<null>" for a null name
    std::int32_t expectedFiles;
    std::int32_t filesFound;
    std::int64_t expectedBytes;
    std::int64_t bytesCopied;
};

/// Records every report and answers -1 at the report numbered stopAt (0 is the first).
struct CopyRecorder {
    std::vector<CopyReport> reports;
    int stopAt = -1;

    static int Callback(CopyProgress* progress, void* context) {
        auto* self = static_cast<CopyRecorder*>(context);
        self->reports.push_back({progress->fileSize, progress->fileBytesDone,
                                 progress->fileName != nullptr ? progress->fileName : "<null>",
                                 progress->expectedFiles, progress->filesFound,
                                 progress->expectedBytes, progress->bytesCopied});
        return static_cast<int>(self->reports.size()) - 1 == self->stopAt ? -1 : 0;
    }

    std::vector<std::int64_t> FileBytesDone() const {
        std::vector<std::int64_t> done;
        for (const CopyReport& report : reports) {
            done.push_back(report.fileBytesDone);
        }
        return done;
    }
};

/// The text of the newest recorded incident, and whether it came from the engine.
inline std::string LastError() {
    return g_errorRegistry.GetLastErrorText();
}
inline bool LastErrorIsEngine() {
    const tcErrorIncident* incident = g_errorRegistry.GetIncident(0);
    return incident != nullptr && incident->code == ERR_CUSTOM;
}

} // namespace engine_test
