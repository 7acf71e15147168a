// A scratch drive for the support library's tests: a fresh host directory mapped to t:.
#ifndef HM_TESTS_UNIT_LIB_SUPPORT_FIXTURE_H
#define HM_TESTS_UNIT_LIB_SUPPORT_FIXTURE_H

#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

/// Maps t: to a new empty host directory, makes t:\ current, and empties the error registry.
/// Undoes all of it afterwards.
class ScratchDrive : public ::testing::Test {
protected:
    void SetUp() override {
        hostRoot_ = MakeScratchDirectory();
        ASSERT_FALSE(hostRoot_.empty());
        ASSERT_NE(crt::getcwd(savedCwd_, sizeof savedCwd_), nullptr);
        ASSERT_TRUE(drives::SetDrive('t', hostRoot_.c_str(), false));
        ASSERT_EQ(crt::chdir("t:\\"), 0);
        g_errorRegistry.Clear();
    }

    void TearDown() override {
        crt::chdir(savedCwd_);
        drives::ClearDrive('t');
        std::error_code ignored;
        std::filesystem::remove_all(hostRoot_, ignored);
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
    static std::string MakeScratchDirectory() {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate = base / ("hm_support_" + std::to_string(seed()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                return candidate.string();
        }
        return {};
    }

    char savedCwd_[crt::MAX_PATH_BUFFER] = {};
};

#endif
