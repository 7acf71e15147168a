// Test support for started programs and the launchers that start them: waiting for a child's
// exit code, and the desktop-file validator's verdict on a launcher.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace childtest {

/// Waits (at most ten seconds) for a started process to end and answers its exit code; `who`
/// names the process in the failure when it does not end.
inline win32::DWORD WaitForChild(std::intptr_t handle, const char* who) {
    const auto process = reinterpret_cast<win32::HANDLE>(handle);
    win32::DWORD code = win32::STILL_ACTIVE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
        if (code != win32::STILL_ACTIVE)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << who << " did not end";
    return code;
}

/// The validator's whole output (stdout and stderr) for a launcher file: empty when valid.
inline std::string ValidateLauncher(const std::filesystem::path& file) {
    const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<could not run desktop-file-validate>";
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    if (::pclose(pipe) != 0 && output.empty())
        output = "<desktop-file-validate failed>";
    return output;
}

} // namespace childtest
