// Test fixture: a fresh temporary directory mapped as drive c: and made the current directory.
#pragma once

#include "platform/crt.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

class tcScratchDrive : public ::testing::Test {
protected:
    void SetUp() override {
        drive_.emplace('c', "hm_platform_");
        ASSERT_TRUE(drive_->IsReady());
        root_ = drive_->Root();
        ASSERT_EQ(crt::chdir("c:\\"), 0);
    }

    void TearDown() override { drive_.reset(); }

    /// The host path of a name below the scratch root.
    std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

    /// Writes a file below the scratch root, making its directories.
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        testsupport::WriteHostFile(Host(relative), bytes);
    }

    /// The whole content of a file, or "<missing>".
    std::string ReadFile(const std::filesystem::path& path) const {
        return testsupport::ReadHostFile(path);
    }

    std::filesystem::path root_;

private:
    std::optional<testsupport::tcScratchDrive> drive_;
};
