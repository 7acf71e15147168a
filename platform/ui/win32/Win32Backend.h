// The Win32 window system behind the window layer, and its installation at start-up.
#pragma once

#include "platform/ui/BackendBase.h"
#include "platform/ui/win32/Win32Native.h"

#include <map>
#include <memory>
#include <vector>

namespace ui {

/// Makes the Win32 backend the window layer's backend (registering the common controls).
/// False, with nothing changed, when the common controls cannot be registered. Installing
/// twice is allowed.
bool InstallWin32Backend();

/// Restores the layer's default backend and destroys the Win32 backend and its windows.
void RemoveWin32Backend();

class tcWin32Backend;

/// The installed Win32 backend, or null.
tcWin32Backend* Win32Backend();

/// One window or control of the Win32 backend: its record and the real window showing it.
struct tcWin32Window : tcWindowRecord {
    native::tWindow window = nullptr; ///< the real window; null once destroyed
    std::vector<HWND> disabled;       ///< modal dialogs: the dialogs they disabled
};

/// Windows are real windows: a dialog is created from its template in memory (the dialog
/// manager computes the dialog units from the template's font), its controls are the system's
/// button, edit, static and progress classes. Input never calls into the layer directly:
/// clicks, Enter and Escape (through IsDialogMessage), the close box and system-menu choices
/// become messages in the layer's queue, which the layer's loops retrieve while the window
/// system's messages are dispatched. Only painting calls back (WM_CTLCOLOR* for the surfaces,
/// then WM_PAINT, whose draw calls go to the paint's device context).
class tcWin32Backend : public tcBackendBase, private native::tcEventSink {
public:
    tcWin32Backend() = default;
    /// Destroys the windows that are left.
    ~tcWin32Backend() override;

    HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) override;
    /// Null for a destroyed dialog too: its controls went with its window.
    HWND GetDlgItem(HWND dialog, int id) const override;
    void ShowWindow(HWND window, int command) override;
    /// The record's style, with WS_VISIBLE as the real window has it (the system hides owned
    /// windows with their owner).
    DWORD GetStyle(HWND window) const override;
    bool IsIconic(HWND window) const override;
    RECT GetClientRect(HWND window) const override;
    void SetWindowText(HWND window, std::string_view text) override;
    /// What the real window shows: an edit box's text is the user's.
    std::string GetWindowText(HWND window) const override;
    LRESULT SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) override;
    void SetFocus(HWND window) override;
    /// The real focus while the dialog is active (a click or Tab moves it), else the one kept.
    HWND GetFocus(HWND dialog) const override;
    SIZE GetTextExtent(const tcFontSpec& font, std::string_view text) override;
    void BeginPaint(HWND window) override;
    void Draw(HWND window, const tcDrawOp& op) override;
    void EndPaint(HWND window) override;
    int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override;
    tcBrowseResult BrowseForFolder(HWND owner, std::string_view title, UINT flags) override;
    void WaitForMessage(int milliseconds) override;

    /// The real window of a live window or control, or null.
    native::tWindow NativeWindow(HWND window) const;
    /// The window or control a real window stands for, or null.
    HWND Handle(native::tWindow window) const;

protected:
    std::unique_ptr<tcWindowRecord> NewRecord() const override;
    void StyleChanged(tcWindowRecord& record, DWORD changed) override;
    void Release(tcWindowRecord& record) override;
    void Deliver() override;
    bool WaitForInput() override;

private:
    tcWin32Window* Find(HWND window);
    const tcWin32Window* Find(HWND window) const;
    /// The shown, not minimised dialog nearest the top of the stacking order, or null.
    HWND TopmostShown() const;
    /// Activates the topmost shown dialog when none of ours is active, as a window manager
    /// does when the active window goes.
    void ActivateTopmost();

    // native::tcEventSink.
    void OnCommand(native::tWindow dialog, int id, native::tWindow control) override;
    void OnSysCommand(native::tWindow dialog, unsigned command) override;
    bool OnBackground(native::tWindow dialog, native::tWindow control, unsigned kind,
                      std::uint32_t& colour) override;
    void OnPaint(native::tWindow dialog) override;

    friend bool InstallWin32Backend();

    std::map<native::tWindow, HWND> m_handles; ///< live real windows to the layer's handles
    HWND m_paintWindow = nullptr;              ///< the dialog whose WM_PAINT runs now
};

} // namespace ui
