// A scratch drive for the support library's tests: a fresh host directory mapped to t:.
#ifndef HM_TESTS_UNIT_LIB_SUPPORT_FIXTURE_H
#define HM_TESTS_UNIT_LIB_SUPPORT_FIXTURE_H

#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

/// Maps t: to a new empty host directory, makes t:\ current, and empties the error registry.
/// Undoes all of it afterwards.
class ScratchDrive : public ::testing::Test {
protected:
    void SetUp() override {
        drive_.emplace('t', "hm_support_");
        ASSERT_TRUE(drive_->IsReady());
        hostRoot_ = drive_->Root().string();
        ASSERT_EQ(crt::chdir("t:\\"), 0);
        g_errorRegistry.Clear();
    }

    void TearDown() override {
        drive_.reset();
        g_errorRegistry.Clear();
    }

    /// Writes `bytes` to the DOS path `path` byte for byte.
    static void WriteBytes(const char* path, const std::string& bytes) {
        FILE* stream = crt::fopen(path, "wb");
        ASSERT_NE(stream, nullptr) << path;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
        ASSERT_EQ(std::fclose(stream), 0);
    }

    /// The bytes of the file at the DOS path `path`.
    static std::string ReadBytes(const char* path) {
        std::string bytes;
        FILE* stream = crt::fopen(path, "rb");
        if (stream == nullptr)
            return "<missing>";
        char chunk[4096];
        std::size_t read;
        while ((read = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
            bytes.append(chunk, read);
        std::fclose(stream);
        return bytes;
    }

    static std::string CurrentDirectory() {
        char cwd[crt::MAX_PATH_BUFFER];
        return crt::getcwd(cwd, sizeof cwd) ? cwd : "<unreadable>";
    }

    /// The newest incident, which must exist.
    static const tcErrorIncident& Newest() {
        static const tcErrorIncident none;
        const tcErrorIncident* incident = g_errorRegistry.GetIncident(0);
        EXPECT_NE(incident, nullptr) << "no incident recorded";
        return incident != nullptr ? *incident : none;
    }

    static std::string MessageOf(const tcErrorIncident& incident) {
        return incident.message != nullptr ? incident.message : "<null>";
    }

    std::string hostRoot_;

private:
    std::optional<testsupport::tcScratchDrive> drive_;
};

#endif
