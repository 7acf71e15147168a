// Test fixture: a fresh temporary directory mapped as drive c: and made the current directory.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

class tcScratchDrive : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = std::filesystem::temp_directory_path() /
                ("hm_platform_" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(root_);
        root_ = std::filesystem::canonical(root_);
        char cwd[crt::MAX_PATH_BUFFER];
        ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = std::filesystem::current_path();
        if (const drives::tcDrive* c = drives::Table().Find('c'))
            savedC_ = *c;
        ASSERT_TRUE(drives::SetDrive('c', root_.c_str(), false));
        ASSERT_EQ(crt::chdir("c:\\"), 0);
    }

    void TearDown() override {
        crt::chdir(savedCwd_.c_str());
        if (savedC_)
            drives::SetDrive('c', savedC_->root.c_str(), savedC_->cdrom);
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    /// The host path of a name below the scratch root.
    std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

    /// Writes a file below the scratch root, making its directories.
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << bytes;
    }

    /// The whole content of a file below the scratch root, or "<missing>".
    std::string ReadFile(const std::filesystem::path& path) const {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in)
            return "<missing>";
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    std::filesystem::path root_;

private:
    std::filesystem::path savedCwd_;
    std::optional<drives::tcDrive> savedC_;
};
