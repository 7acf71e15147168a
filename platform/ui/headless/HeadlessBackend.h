// The in-memory window system: windows as records, a scripted user, recorded drawing.
#pragma once

#include "platform/ui/BackendBase.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

/// A window or control of the headless backend: the shared record and what a test looks at.
struct tcHeadlessWindow : tcWindowRecord {
    bool maximised = false;
    bool iconic = false;
    std::vector<int> showCommands; ///< every SW_ command received, in order
    SIZE clientOverride{};         ///< client size a test set (cx 0: none)
    int paintsStarted = 0;
    std::vector<tcDrawOp> lastPaint; ///< draw calls of the newest complete paint
    std::vector<tcDrawOp> painting;  ///< draw calls of the paint in progress
};

/// One message box that was shown.
struct tcMessageBoxRecord {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;
    bool scripted = true; ///< false: nobody scripted an answer; the default button was taken
};

/// One folder browser that was shown.
struct tcBrowseRecord {
    HWND owner = nullptr;
    std::string title;
    UINT flags = 0;
};

/// The backend of the tests: no window system, everything a record. The test plays the user:
/// it scripts message-box answers and browse results, queues input, and runs idle steps when the
/// program waits for input.
///
/// Text extents: every character is (pointTenths * 6 + 40) / 80 pixels wide and a line is
/// (pointTenths * 13 + 40) / 80 pixels high (6 x 13 for an 8-point font). A dialog's client
/// size is its template size in those base units (x / 4, y / 8 of a character), a maximised
/// window's the screen size, unless the test set one.
class tcHeadlessBackend : public tcBackendBase {
public:
    tcHeadlessBackend();

    // What the program sees; the rest is the shared record's.
    HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) override;
    void ShowWindow(HWND window, int command) override;
    bool IsIconic(HWND window) const override;
    RECT GetClientRect(HWND window) const override;
    SIZE GetTextExtent(const tcFontSpec& font, std::string_view text) override;
    void BeginPaint(HWND window) override;
    void Draw(HWND window, const tcDrawOp& op) override;
    void EndPaint(HWND window) override;
    int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override;
    tcBrowseResult BrowseForFolder(HWND owner, std::string_view title, UINT flags) override;
    /// Counts the call and runs onPeek before it looks.
    bool PeekMessage(MSG* message, bool remove) override;
    void WaitForMessage(int milliseconds) override;

    // The test's side.

    /// Forgets every window, message, script and record.
    void Reset();

    /// Answers for the next message boxes, in order. When none is left, a box answers its
    /// default button (IDOK, or IDYES for MB_YESNO) and is recorded as unscripted.
    std::deque<int> messageBoxAnswers;
    /// When set, answers every box instead of messageBoxAnswers (it may also queue input).
    std::function<int(const tcMessageBoxRecord&)> onMessageBox;
    /// Every box shown, in order.
    std::vector<tcMessageBoxRecord> messageBoxes;

    /// Results for the next folder browsers; when none is left the browser is cancelled.
    std::deque<tcBrowseResult> browseResults;
    std::vector<tcBrowseRecord> browses;

    /// Run one at a time, in order, whenever GetMessage finds the queue empty. When none is left
    /// the user has nothing more to do: GetMessage answers a quit request and sets ranDry.
    std::deque<std::function<void()>> idleSteps;
    bool ranDry = false;
    /// Called at every PeekMessage before it looks, with the number of the call (from 1); lets a
    /// test act in the middle of long work.
    std::function<void(int)> onPeek;
    int peekCount = 0;

    /// Screen size, the client size of maximised windows (1024 x 768 at first).
    SIZE screen{1024, 768};

    /// The record of a handle (live or destroyed), or null.
    tcHeadlessWindow* Find(HWND window);
    const tcHeadlessWindow* Find(HWND window) const;
    /// The control's record; null when the dialog has no such control.
    tcHeadlessWindow* Control(HWND dialog, int id);

    /// A click on a dialog's button: it takes the dialog's focus, then queues WM_COMMAND (id,
    /// BN_CLICKED). A check box is toggled first, as an automatic check box toggles itself.
    void Click(HWND dialog, int id);
    /// A key for the dialog manager: VK_RETURN queues the command of the focused push button,
    /// else of the default button, else IDOK; VK_ESCAPE queues IDCANCEL.
    void PressKey(HWND dialog, UINT key);
    /// The close box: queues WM_SYSCOMMAND SC_CLOSE.
    void ClickCloseBox(HWND window);
    /// A system-menu item: queues WM_SYSCOMMAND with its identifier.
    void ChooseSystemMenuItem(HWND window, UINT id);
    /// The user typing into an edit box: it takes the dialog's focus and its text is replaced.
    void TypeText(HWND dialog, int id, std::string_view text);
    /// Paints the window now (WM_PAINT through the layer).
    void Paint(HWND window);
    /// Fixes a window's client size.
    void SetClientSize(HWND window, int cx, int cy);

private:
    std::unique_ptr<tcWindowRecord> NewRecord() const override;
    /// Runs the next idle step; false when none is left (ranDry is set then).
    bool WaitForInput() override;
};

/// The shared headless backend that the layer uses when no other is installed.
tcHeadlessBackend& HeadlessBackend();

} // namespace ui
