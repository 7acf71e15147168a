// Support of the Win32 GUI tests: the Win32 backend installed for the whole binary, a fixture
// that reads the layer's queue, and where the screenshots go.
#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/win32/Win32Backend.h"
#include "win32_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gui {

/// The installed Win32 backend.
ui::tcWin32Backend& Backend();

/// The real window of a live window or control of the layer, or null.
win32::tWindow N(HWND window);
/// The layer's handle of a real window, or null for a window that is none of the backend's.
HWND L(win32::tWindow window);

/// The folder the screenshots are written to: HM_SCREENSHOT_DIR, else
/// <build>/screenshots/gui-win32; created when missing.
std::string ScreenshotFolder();

/// Writes the screen to <ScreenshotFolder()>/<name>.png; a failure fails the test.
void SaveScreenshot(const std::string& name);

class tcWin32Test : public ::testing::Test {
protected:
    /// Takes whatever the queue holds.
    static void DrainQueue();
    /// The next message of the layer's queue, waiting at most milliseconds for it while the
    /// window system's messages are dispatched; none when the time ran out.
    static std::optional<MSG> NextMessage(int milliseconds = 2000);

    void TearDown() override {
        gui::win32::StopTicking();
        DrainQueue();
    }
};

} // namespace gui
