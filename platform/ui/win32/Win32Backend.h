// The Win32 window system behind the window layer, and its installation at start-up.
#pragma once

#include "platform/ui/Backend.h"
#include "platform/ui/win32/Win32Native.h"

#include <deque>
#include <map>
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

/// Windows are real windows: a dialog is created from its template in memory (the dialog
/// manager computes the dialog units from the template's font), its controls are the system's
/// button, edit, static and progress classes, and the layer's handles are the real window
/// handles. Input never calls into the layer directly: clicks, Enter and Escape (through
/// IsDialogMessage), the close box and system-menu choices become messages in the layer's
/// queue, which the layer's loops retrieve while the window system's messages are dispatched.
/// Only painting calls back (WM_CTLCOLOR* for the surfaces, then WM_PAINT, whose draw calls go
/// to the paint's device context).
class tcWin32Backend : public tcUiBackend, private native::tcEventSink {
public:
    tcWin32Backend() = default;
    /// Destroys the windows that are left.
    ~tcWin32Backend() override;

    HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) override;
    void DestroyWindow(HWND window) override;
    HWND GetDlgItem(HWND dialog, int id) const override;
    void ShowWindow(HWND window, int command) override;
    DWORD GetStyle(HWND window) const override;
    void SetStyle(HWND window, DWORD style) override;
    bool IsIconic(HWND window) const override;
    RECT GetClientRect(HWND window) const override;
    void SetWindowText(HWND window, std::string_view text) override;
    std::string GetWindowText(HWND window) const override;
    LRESULT SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) override;
    void SetFocus(HWND window) override;
    HWND GetFocus(HWND dialog) const override;
    SIZE GetTextExtent(const tcFontSpec& font, std::string_view text) override;
    void BeginPaint(HWND window) override;
    void Draw(HWND window, const tcDrawOp& op) override;
    void EndPaint(HWND window) override;
    int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override;
    tcBrowseResult BrowseForFolder(HWND owner, std::string_view title, UINT flags) override;
    void PostMessage(const MSG& message) override;
    bool PeekMessage(MSG* message, bool remove) override;
    bool GetMessage(MSG& message) override;
    void WaitForMessage(int milliseconds) override;

    /// The newest live dialog built from the template, or null.
    HWND FindDialog(int templateId) const;
    /// The template control a dialog's control was built from, or null for another handle.
    const ControlTemplate* ControlOf(HWND control) const;
    /// The dialog a control belongs to, or null.
    HWND DialogOf(HWND control) const;

private:
    /// What the backend keeps about one of its windows.
    struct tcRecord {
        const DialogTemplate* dialogTemplate = nullptr;   ///< dialogs
        const ControlTemplate* controlTemplate = nullptr; ///< controls
        HWND owner = nullptr;                             ///< dialogs: the owning window
        HWND dialog = nullptr;                            ///< controls: their dialog
        std::vector<HWND> controls;                       ///< dialogs: in template order
        std::vector<HWND> disabled; ///< modal dialogs: the windows they disabled
        HICON bigIcon = nullptr;
        HICON smallIcon = nullptr;
        int created = 0; ///< dialogs: when created (higher is later; real handles do not grow)
    };

    const tcRecord* Find(HWND window) const;
    tcRecord* Find(HWND window);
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

    std::map<HWND, tcRecord> m_windows;
    std::deque<MSG> m_queue;
    HWND m_paintWindow = nullptr; ///< the dialog whose WM_PAINT runs now
    int m_createCount = 0;
};

} // namespace ui
