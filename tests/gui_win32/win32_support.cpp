// The Win32 GUI tests' backend, queue access and screenshots.
#include "win32_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace gui {

namespace {

// Installs the Win32 backend before the first test and removes it after the last, and gives tests
// access to its handles, its message queue and a screenshot folder. The handle conversions go
// through Backend(), so they work only while the environment is set up.
class tcWin32Environment : public ::testing::Environment {
public:
    // A fatal failure here keeps googletest from running the tests.
    void SetUp() override { ASSERT_TRUE(ui::InstallWin32Backend()); }
    void TearDown() override { ui::RemoveWin32Backend(); }
};

// Registered during static initialization, before the tests start. Googletest owns and deletes the
// object.
[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new tcWin32Environment);

} // namespace

ui::tcWin32Backend& Backend() {
    ui::tcWin32Backend* backend = ui::Win32Backend();
    EXPECT_NE(backend, nullptr);
    return *backend;
}

win32::tWindow N(HWND window) {
    return Backend().NativeWindow(window);
}

HWND L(win32::tWindow window) {
    return Backend().Handle(window);
}

std::string ScreenshotFolder() {
    const char* named = std::getenv("HM_SCREENSHOT_DIR");
    const std::filesystem::path folder =
        named != nullptr && *named != '\0'
            ? std::filesystem::path(named)
            : std::filesystem::path(HM_BINARY_DIR) / "screenshots" / "gui-win32";
    // Taking an error code keeps this from throwing; a missing folder shows up later as a failed
    // write in SaveScreenshot.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

void SaveScreenshot(const std::string& name) {
    const std::string path = (std::filesystem::path(ScreenshotFolder()) / (name + ".png")).string();
    EXPECT_TRUE(win32::SaveScreen(path)) << "cannot write " << path;
}

void tcWin32Test::DrainQueue() {
    MSG message;
    while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

std::optional<MSG> tcWin32Test::NextMessage(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The queue is checked at least once, even with a wait of 0.
    do {
        MSG message;
        if (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            return message;
        }
        ::WaitForMessage(10);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

} // namespace gui
