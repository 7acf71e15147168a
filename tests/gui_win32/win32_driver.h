// What the Win32 GUI tests do to real windows, and what they read back: clicks and keys sent as
// messages, message boxes found by caption, the system menu, pixels and screenshots; what the
// backend reads itself comes from its own Win32Native. Plain types only, so that the tests can
// include the window layer (whose names clash with <windows.h>).
#pragma once

#include "platform/ui/win32/Win32Native.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gui::win32 {

/// A real window handle (HWND).
using ui::native::tWindow;
/// A rectangle in pixels.
using tcBox = ui::native::tcArea;
using ui::native::tcExtent;

// What the backend itself reads of its real windows, used as it is.
using ui::native::ActiveWindow;
using ui::native::ChildWindows;
using ui::native::ClientSize;
using ui::native::ControlArea;
using ui::native::DialogUnitsToPixels;
using ui::native::GetStyle;
using ui::native::IsEnabled;
using ui::native::IsVisible;
using ui::native::IsWindow;
using ui::native::WindowText;

/// The icon the window shows in its frame (WM_GETICON), or null.
void* FrameIcon(tWindow window, bool big);
/// The window's class name ("Button", "Edit", "Static", "msctls_progress32", "#32770").
std::string ClassName(tWindow window);
/// The window that owns a top-level window, or null.
tWindow Owner(tWindow window);
/// The size the window's text takes in the font the window draws it with (WM_GETFONT), broken
/// at words within the window's width as a static text breaks it.
tcBox TextNeeds(tWindow window);
/// The font the window draws its text with (WM_GETFONT), or null for the system's.
void* Font(tWindow window);

/// The screen's logical dots an inch (LOGPIXELSY).
int ScreenDpi();

/// The window with the keyboard focus, or null.
tWindow FocusWindow();

/// Posts a click to a button (BM_CLICK), as the mouse makes one.
void Click(tWindow button);
/// Posts a key press and release (WM_KEYDOWN, WM_KEYUP) of a virtual key to the window.
void PressKey(tWindow window, unsigned virtualKey);
/// Posts a system command (WM_SYSCOMMAND), as the close box or the system menu does.
void PostSysCommand(tWindow window, unsigned command);
/// The text of the system-menu item with that command identifier; empty when there is none.
std::string SystemMenuItem(tWindow window, unsigned id);

/// The shown message box (a dialog of the system's, not one of ours) with that caption, or null.
tWindow FindMessageBox(const std::string& caption);
/// The caption of a shown dialog of this thread that is none of the backend's (a message box
/// or the folder browser), or empty.
std::string AnyMessageBoxCaption();
/// The static text of a message box (its message).
std::string MessageBoxText(tWindow box);
/// A control of a dialog by identifier (IDYES, IDNO, IDOK of a box), or null.
tWindow DialogItem(tWindow dialog, int id);

/// Calls seen with a control's wParam each time it is sent that message (a subclass of the
/// window), after the control has handled it; until the window goes.
void WatchMessage(tWindow window, unsigned message, std::function<void(std::uintptr_t)> seen);

/// Repaints the window and its children now (UpdateWindow).
void Repaint(tWindow window);
/// The colour (0x00BBGGRR) of a pixel of the window's client area, as the screen shows it.
std::uint32_t PixelAt(tWindow window, int x, int y);

/// Calls tick about every milliseconds from the thread's message dispatching (a thread timer):
/// it runs inside every message loop, the program's and the system's (message boxes). One
/// timer at a time; Stop ends it.
void StartTicking(int milliseconds, std::function<void()> tick);
void StopTicking();

/// Writes the screen as the user sees it as a PNG file: the desktop colour, and this thread's
/// shown windows bottom to top, each as it has drawn itself (frame and controls). False when
/// the picture cannot be made or the file cannot be written.
bool SaveScreen(const std::string& path);

/// Writes a PNG file of width x height pixels of one colour (0x00BBGGRR). False when the file
/// cannot be written.
bool WriteSolidPng(const std::string& path, int width, int height, std::uint32_t colour);

/// Runs a program with arguments (each quoted) to its end; answers its exit code, or -1 when it
/// cannot be started.
int RunToEnd(const std::vector<std::string>& arguments);

/// Runs the window system's messages for about milliseconds (outside the layer's loops).
void Pump(int milliseconds);

} // namespace gui::win32
