// The part every window system shares: the window table, handles, the message queue and the
// calls that only read or write a window's state.
#pragma once

#include "platform/ui/Backend.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// One item the layer appended to a system menu.
struct tcMenuItem {
    UINT flags = 0; ///< MF_STRING or MF_SEPARATOR
    UINT id = 0;    ///< the WM_SYSCOMMAND identifier choosing it posts
    std::string text;
};

/// What every backend knows of a window or control. A backend that needs more derives its own
/// record from this one and makes it in NewRecord.
struct tcWindowRecord {
    virtual ~tcWindowRecord() = default;

    HWND handle = nullptr;
    HWND owner = nullptr;                             ///< dialogs: the owning window
    HWND dialog = nullptr;                            ///< controls: the dialog they belong to
    const DialogTemplate* dialogTemplate = nullptr;   ///< dialogs
    const ControlTemplate* controlTemplate = nullptr; ///< controls
    std::string text;                                 ///< caption or text as last set
    DWORD style = 0;                                  ///< WS_VISIBLE while shown
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    int check = 0; ///< BST_ state of a check box
    int rangeLow = 0;
    int rangeHigh = 100;
    int position = 0;
    std::vector<tcMenuItem> systemMenu; ///< items the layer appended, in order
    std::vector<HWND> controls;         ///< dialogs: in template order
    HWND focus = nullptr;               ///< dialogs: the focus control; null: the dialog itself
    bool destroyed = false;             ///< the record stays, so that old handles stay unknown

    bool IsVisible() const { return (style & WS_VISIBLE) != 0; }
    bool IsDialog() const { return dialogTemplate != nullptr; }
    /// The control identifier; 0 for a dialog.
    int Id() const { return controlTemplate != nullptr ? controlTemplate->id : 0; }
    /// The control's kind; false for a dialog.
    bool Is(ControlKind kind) const {
        return controlTemplate != nullptr && controlTemplate->kind == kind;
    }
};

/// The state and the queue of a window system. A backend implements what differs: how windows
/// appear, are shown, painted and measured, the modal boxes, and how it waits for input.
///
/// The calls implemented here work on the records alone; a backend that shows the state (a
/// widget's text, a bar's position) overrides them, calls the base version first and then puts
/// the new state on screen. Handles start at 0x100 and grow; a destroyed window's record stays
/// (marked destroyed) so that a late call with its handle does nothing.
class tcBackendBase : public tcUiBackend {
public:
    tcBackendBase() = default;
    tcBackendBase(const tcBackendBase&) = delete;
    tcBackendBase& operator=(const tcBackendBase&) = delete;

    /// Destroys the window (see tcUiBackend): owned windows first (in handle order), then each
    /// control gets WM_DESTROY and is marked destroyed, then the window. After the window's own
    /// WM_DESTROY the record is marked destroyed and hidden and Release runs. Unknown or
    /// destroyed handles are ignored.
    void DestroyWindow(HWND window) override;
    HWND GetDlgItem(HWND dialog, int id) const override;
    DWORD GetStyle(HWND window) const override;
    /// Stores the style, then calls StyleChanged with the bits that changed.
    void SetStyle(HWND window, DWORD style) override;
    void SetWindowText(HWND window, std::string_view text) override;
    std::string GetWindowText(HWND window) const override;
    /// The state messages on the record: WM_SETICON (ICON_BIG or the small slot; answers the
    /// previous icon), BM_GETCHECK, BM_SETCHECK, PBM_SETRANGE32 (answers the previous range as
    /// low | high << 16), PBM_GETRANGE (wParam non-zero: low, else high), PBM_SETPOS (answers
    /// the previous position), PBM_GETPOS. Anything else, or an unknown handle, answers 0.
    LRESULT SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    /// Appends to the record's menu; false for an unknown handle or a window without WS_SYSMENU.
    bool AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) override;
    /// The record's focus: a control becomes its dialog's focus, a dialog's own handle clears
    /// it. Destroyed or unknown handles are ignored.
    void SetFocus(HWND window) override;
    HWND GetFocus(HWND dialog) const override;

    /// Appends to the queue, then Wake.
    void PostMessage(const MSG& message) override;
    /// Deliver, then the front of the queue.
    bool PeekMessage(MSG* message, bool remove) override;
    /// Deliver, then WaitForInput until a message is queued; when WaitForInput says nothing
    /// will ever come, answers WM_QUIT (exit code 0) and false.
    bool GetMessage(MSG& message) override;

    /// The record of a handle (live or destroyed), or null.
    tcWindowRecord* FindRecord(HWND window);
    const tcWindowRecord* FindRecord(HWND window) const;
    /// The newest live dialog built from the template, or null.
    HWND FindDialog(int templateId) const;
    /// Live dialogs shown right now, in creation order.
    std::vector<HWND> VisibleDialogs() const;
    /// Every message waiting in the queue, front first.
    const std::deque<MSG>& Queue() const { return m_queue; }

    // Input as the dialog manager turns it into messages.

    /// WM_COMMAND (id, BN_CLICKED) from the dialog's control id (its handle in lParam, null
    /// when it has none).
    void PostCommand(HWND dialog, int id);
    /// The command Enter gives the dialog now: the push button that has the dialog's focus
    /// (GetFocus), else the first BS_DEFPUSHBUTTON push button, else IDOK.
    int EnterCommand(HWND dialog) const;
    /// VK_RETURN posts EnterCommand, anything else (VK_ESCAPE) IDCANCEL, as the button's click
    /// would; the focus stays where it is.
    void PostDialogKey(HWND dialog, UINT key);
    /// WM_SYSCOMMAND with the identifier (SC_CLOSE for the close box).
    void PostSysCommand(HWND window, UINT id);

protected:
    /// A new, empty record of the backend's own type.
    virtual std::unique_ptr<tcWindowRecord> NewRecord() const;
    /// Makes the records of a dialog and its controls, in template order: the dialog hidden
    /// (the template's style without WS_VISIBLE), owned by owner, titled by the caption; each
    /// control visible with its template's style and text. Answers the dialog's record.
    tcWindowRecord& AddDialog(const DialogTemplate& dialog, HWND owner);
    /// After SetStyle stored the style; changed holds the bits that differ.
    virtual void StyleChanged(tcWindowRecord& /*record*/, DWORD /*changed*/) {}
    /// A destroyed window's last call: its record and its controls' are marked destroyed.
    virtual void Release(tcWindowRecord& /*record*/) {}
    /// Delivers the window system's pending input (which may post messages); never waits.
    virtual void Deliver() {}
    /// Waits until input may have arrived and delivers it. False when no input will ever come.
    virtual bool WaitForInput() = 0;
    /// A message was posted: a backend asleep in WaitForInput wakes up.
    virtual void Wake() {}
    /// Forgets every window and message (handles keep growing).
    void ClearWindows();

    /// Every record by handle, in handle (creation) order.
    std::map<HWND, std::unique_ptr<tcWindowRecord>> m_windows;

private:
    HWND NewHandle();

    std::deque<MSG> m_queue;
    uintptr_t m_nextHandle = 0x100;
};

} // namespace ui
