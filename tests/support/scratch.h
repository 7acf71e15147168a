// What every suite's fixtures are made of: fresh scratch directories, whole host files read and
// written, a drive letter mapped to a scratch directory for one test, and environment variables
// put back after it.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/// A new empty directory below the system's temporary directory, named prefix and a random
/// number, in its canonical form (so that host paths compare exactly). Empty when none could be
/// made in a hundred attempts.
inline std::filesystem::path MakeScratchDirectory(const std::string& prefix) {
    std::random_device seed;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + std::to_string(seed()) + std::to_string(seed()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            return std::filesystem::canonical(candidate, error);
    }
    return {};
}

/// Removes a scratch directory with everything below it; a test that took its owner's rights
/// away gets them back on the directory first.
inline void RemoveScratchDirectory(const std::filesystem::path& root) {
    if (root.empty())
        return;
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

/// The whole content of a host file, byte for byte; `missing` when it cannot be opened.
inline std::string ReadHostFile(const std::filesystem::path& path,
                                std::string_view missing = "<missing>") {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string(missing);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes bytes to a host file, replacing it and making the folders it needs. False when it
/// could not be written whole.
inline bool WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

/// A drive letter mapped to a fresh scratch directory while the object lives. The letter's
/// earlier mapping and the DOS current directory are put back, and the directory removed, when
/// it goes.
class tcScratchDrive {
public:
    tcScratchDrive(char letter, const std::string& prefix)
        : letter_(letter), root_(MakeScratchDirectory(prefix)) {
        if (const drives::tcDrive* drive = drives::Table().Find(letter))
            saved_ = *drive;
        char cwd[crt::MAX_PATH_BUFFER];
        if (crt::getcwd(cwd, sizeof cwd) != nullptr)
            savedCwd_ = cwd;
        else
            savedCwd_ = std::filesystem::current_path().string();
        ready_ = !root_.empty() && drives::SetDrive(letter, root_.string().c_str(), false);
    }
    ~tcScratchDrive() {
        // The letter first: the saved current directory may be named by its old mapping.
        drives::ClearDrive(letter_);
        if (saved_)
            drives::SetDrive(letter_, saved_->root.c_str(), saved_->cdrom);
        crt::chdir(savedCwd_.c_str());
        RemoveScratchDirectory(root_);
    }
    tcScratchDrive(const tcScratchDrive&) = delete;
    tcScratchDrive& operator=(const tcScratchDrive&) = delete;

    /// The directory exists and the letter names it.
    bool IsReady() const { return ready_; }

    /// The scratch directory's host path.
    const std::filesystem::path& Root() const { return root_; }

    /// The host path of a name below the scratch directory ("a/b").
    std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

private:
    char letter_;
    std::filesystem::path root_;
    std::optional<drives::tcDrive> saved_;
    std::string savedCwd_; ///< DOS form, or the host path when the DOS one cannot be read
    bool ready_ = false;
};

/// The whole drive table and the DOS current directory while the object lives, put back as they
/// were when it goes: every letter a test mapped or cleared meanwhile gets its old mapping.
class tcSavedDrives {
public:
    tcSavedDrives() : saved_(drives::Table().List()) {
        char cwd[crt::MAX_PATH_BUFFER];
        savedCwd_ = crt::getcwd(cwd, sizeof cwd) != nullptr
                        ? std::string(cwd)
                        : std::filesystem::current_path().string();
    }
    ~tcSavedDrives() {
        for (char letter = 'a'; letter <= 'z'; ++letter)
            drives::ClearDrive(letter);
        for (const drives::tcDrive& drive : saved_)
            drives::SetDrive(drive.letter, drive.root.c_str(), drive.cdrom);
        crt::chdir(savedCwd_.c_str());
    }
    tcSavedDrives(const tcSavedDrives&) = delete;
    tcSavedDrives& operator=(const tcSavedDrives&) = delete;

private:
    std::vector<drives::tcDrive> saved_;
    std::string savedCwd_; ///< DOS form, or the host path when the DOS one cannot be read
};

/// Sets environment variables for a test and puts every one back as it was when the object
/// goes.
class tcEnvironment {
public:
    tcEnvironment() = default;
    tcEnvironment(const tcEnvironment&) = delete;
    tcEnvironment& operator=(const tcEnvironment&) = delete;

    /// Sets name to value, or removes it for std::nullopt.
    void Set(const char* name, const std::optional<std::string>& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    ~tcEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace testsupport
