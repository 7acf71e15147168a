// Test support for DOS programs: tiny programs written by the tests, an environment override, and
// a fixture that runs them in DOSBox without a display.
#pragma once

#include "platform/dosrun.h"
#include "platform/posix/dosbox.h"
#include "platform/win32.h"
#include "tests/unit/platform/child_support.h"
#include "tests/unit/platform/scratch_drive.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace dostest {

/// A COM program that ends with exit code `code` (mov ah,4Ch; mov al,code; int 21h).
inline std::string ExitCom(unsigned char code) {
    return std::string("\xB4\x4C\xB0", 3) + static_cast<char>(code) + "\xCD\x21";
}

/// A COM program whose exit code is the length of its command tail (the byte at PSP:80h).
inline std::string TailLengthCom() {
    return std::string("\xA0\x80\x00\xB4\x4C\xCD\x21", 7);
}

/// A COM program that creates the empty file RAN in its current directory and ends with 100.
inline std::string MarkerCom() {
    return std::string("\xB4\x3C\x31\xC9\xBA\x0E\x01\xCD\x21\xB8\x64\x4C\xCD\x21"
                       "RAN\x00",
                       18);
}

/// A COM program that waits (10 ms BIOS waits) until RELEASE exists in its current directory,
/// then ends with 7.
inline std::string WaitForReleaseCom() {
    return std::string("\xBA\x1A\x01\xB8\x00\x3D\xCD\x21\x73\x0B\xB4\x86\x31\xC9\xBA\x10"
                       "\x27\xCD\x15\xEB\xEB\xB8\x07\x4C\xCD\x21"
                       "RELEASE\x00",
                       34);
}

/// A COM program that creates the empty file RAN in its current directory, then waits like
/// WaitForReleaseCom and ends with 7: RAN shows that DOSBox has started it.
inline std::string MarkThenWaitCom() {
    return std::string("\xB4\x3C\x31\xC9\xBA\x29\x01\xCD\x21\x89\xC3\xB4\x3E\xCD\x21"
                       "\xBA\x2D\x01\xB8\x00\x3D\xCD\x21\x73\x0B\xB4\x86\x31\xC9\xBA\x10"
                       "\x27\xCD\x15\xEB\xEB\xB8\x07\x4C\xCD\x21"
                       "RAN\x00"
                       "RELEASE\x00",
                       53);
}

/// An MZ executable (a 32-byte header, no relocations) whose code ends with exit code 42.
inline std::string Exit42Exe() {
    const unsigned char header[32] = {
        'M',  'Z', 38,   0,    1,    0, 0,    0,
        2,    0, // last-page bytes, pages, relocs, header size
        0x10, 0,   0xFF, 0xFF, 0,    0, 0x00, 0x01,
        0,    0,                                 // min/max alloc, ss, sp, checksum
        0,    0,   0,    0,    0x1C, 0, 0,    0, // ip, cs, relocation table, overlay
    };
    return std::string(reinterpret_cast<const char*>(header), sizeof header) +
           std::string("\xB4\x4C\xB0\x2A\xCD\x21", 6);
}

/// Sets or removes environment variables for one scope and puts the old values back.
class tcEnvOverride {
public:
    /// Sets name to value (null: removes it).
    void Set(const char* name, const char* value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~tcEnvOverride() {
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

/// Waits (at most ten seconds) for a started DOSBox to end and answers its exit code.
inline win32::DWORD WaitForExit(std::intptr_t handle) {
    return childtest::WaitForChild(handle, "DOSBox");
}

/// A scratch drive c: with no display, no COMSPEC and the run directories kept in its own
/// temporary folder (temp_), so that a test can see that every run cleans up.
class tcDosFixture : public tcScratchDrive {
protected:
    void SetUp() override {
        tcScratchDrive::SetUp();
        temp_ = root_.parent_path() / (root_.filename().string() + "_tmp");
        std::filesystem::create_directories(temp_);
        env_.Set("TMPDIR", temp_.c_str());
        env_.Set("COMSPEC", nullptr);
        env_.Set("DISPLAY", nullptr);
        env_.Set("WAYLAND_DISPLAY", nullptr);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(temp_, ignored);
        tcScratchDrive::TearDown();
    }

    /// Starts a DOS command the way the launcher does without COMSPEC.
    static std::intptr_t RunThroughInterpreter(const char* command) {
        const char* const argv[] = {"cmd.exe", "/c", command, nullptr};
        return crt::spawnvpe(crt::P_NOWAIT, "cmd.exe", argv, nullptr);
    }

    std::filesystem::path temp_;
    tcEnvOverride env_;
};

/// The same, for tests that run DOSBox: skipped when it is not installed.
class tcDosboxRun : public tcDosFixture {
protected:
    void SetUp() override {
        tcDosFixture::SetUp();
        if (dosrun::FindRunner().empty())
            GTEST_SKIP() << "dosbox is not installed (no executable dosbox on PATH)";
    }
};

} // namespace dostest
