// The window system behind the window layer: the one interface every backend implements.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>
#include <string_view>

namespace ui {

/// A font as the layer asks for it: a face name and a size in tenths of a point.
struct tcFontSpec {
    std::string face = "MS Sans Serif";
    int pointTenths = 80;
};

/// What one drawing call puts on a window.
enum class DrawKind {
    Text,           ///< text at (x, y), its top left corner
    Icon,           ///< the icon resource iconId at (x, y), SM_CXICON x SM_CYICON
    IconBackground, ///< the background behind a minimised window's icon
};

/// One drawing call with the device-context state it was made in.
struct tcDrawOp {
    DrawKind kind = DrawKind::Text;
    int x = 0;
    int y = 0;
    std::string text;       ///< Text only
    COLORREF textColor = 0; ///< Text only
    COLORREF backColor = 0; ///< fills the text's cell when backMode is OPAQUE
    int backMode = 2;       ///< TRANSPARENT (1) or OPAQUE (2)
    tcFontSpec font;        ///< Text only
    int iconId = 0;         ///< Icon only: resource identifier
};

/// The answer of the folder browser.
struct tcBrowseResult {
    bool chosen = false;     ///< false: the user cancelled
    std::string displayName; ///< the chosen folder's (or file's) display name (its last name)
    bool hasPath = false;    ///< false: the choice is no file-system folder or file
    std::string path;        ///< full path: DOS ("d:\games") or host ("/mnt/cd", "/x/cd.iso")
};

/// The window system. Every operation runs on the UI thread. Handles are the backend's own; it
/// answers null or an empty value for a handle it does not know. A backend calls back into the
/// layer only through ui::SendMessage (synchronous messages: WM_DESTROY while destroying,
/// WM_PAINT, WM_CTLCOLOR*), ui::QueryBackgroundColour and the queue it keeps itself.
class tcUiBackend {
public:
    virtual ~tcUiBackend() = default;

    // Windows.

    /// Creates a dialog and all its controls from the template, hidden, owned by owner (may be
    /// null). Null when it cannot be created.
    virtual HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) = 0;
    /// Destroys the window, the windows it owns and its controls, sending each WM_DESTROY through
    /// ui::SendMessage before it goes (owned windows first, the window itself last).
    virtual void DestroyWindow(HWND window) = 0;
    /// The dialog's control with that identifier; null when it has none or the dialog is
    /// destroyed (its WM_DESTROY handlers still find the controls).
    virtual HWND GetDlgItem(HWND dialog, int id) const = 0;
    /// Applies an SW_ command: hide, show, show normal, maximise, minimise, restore.
    virtual void ShowWindow(HWND window, int command) = 0;
    /// The window's style bits; WS_VISIBLE tells whether it is shown.
    virtual DWORD GetStyle(HWND window) const = 0;
    /// Replaces the style bits; clearing WS_VISIBLE hides the window without repainting it.
    virtual void SetStyle(HWND window, DWORD style) = 0;
    /// True while the window is minimised.
    virtual bool IsIconic(HWND window) const = 0;
    /// The client area in pixels, origin 0, 0.
    virtual RECT GetClientRect(HWND window) const = 0;
    /// Sets a window's caption or a control's text.
    virtual void SetWindowText(HWND window, std::string_view text) = 0;
    /// The whole caption or text.
    virtual std::string GetWindowText(HWND window) const = 0;
    /// The state messages a window answers itself: WM_SETICON (answers the previous icon),
    /// BM_GETCHECK, BM_SETCHECK, PBM_SETRANGE32, PBM_SETPOS (answers the previous position),
    /// PBM_GETPOS, PBM_GETRANGE. Any other message answers 0.
    virtual LRESULT SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    /// Appends an item (MF_STRING with a command identifier, or MF_SEPARATOR) to the window's
    /// system menu; choosing it posts WM_SYSCOMMAND with that identifier. False without a menu.
    virtual bool AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) = 0;

    // Keyboard focus. Each dialog keeps one focus: a control, or the dialog itself. It has the
    // keyboard whenever the dialog is the active window, and Enter looks at it: a focused push
    // button takes Enter itself, anything else leaves Enter to the default push button
    // (BS_DEFPUSHBUTTON), which is drawn as the default while no other push button has the focus.

    /// Makes a control its dialog's focus (at once the keyboard's when the dialog is active); a
    /// dialog's own handle gives the focus to the dialog itself, none of its controls.
    virtual void SetFocus(HWND window) = 0;
    /// The dialog's focus control, as SetFocus or the user (a click, Tab) left it; null when the
    /// dialog itself has the focus or the handle is no dialog.
    virtual HWND GetFocus(HWND dialog) const = 0;

    // Drawing.

    /// The extent in pixels of one line of text in the font.
    virtual SIZE GetTextExtent(const tcFontSpec& font, std::string_view text) = 0;
    /// Starts one paint of the window; the draw calls up to EndPaint make the new picture.
    virtual void BeginPaint(HWND window) = 0;
    /// One drawing call of the paint in progress.
    virtual void Draw(HWND window, const tcDrawOp& op) = 0;
    /// Ends the paint started by BeginPaint.
    virtual void EndPaint(HWND window) = 0;

    // Modal interaction.

    /// Shows a modal message box (owner may be null) and answers the button chosen: IDOK, IDYES,
    /// IDNO or IDCANCEL, matching the MB_ buttons of type. The box's default answer (IDOK, or
    /// IDYES) has the focus and takes Enter; afterwards a shown owner is the active window again.
    virtual int MessageBox(HWND owner, std::string_view text, std::string_view caption,
                           UINT type) = 0;
    /// Shows the modal folder browser with a title and BIF_ flags. With BIF_BROWSEINCLUDEFILES
    /// (0x4000) it may answer a file instead of a folder: the CD image files (.iso, .cue, .bin,
    /// .img) that the drive layer reads as a CD.
    virtual tcBrowseResult BrowseForFolder(HWND owner, std::string_view title, UINT flags) = 0;

    // The message queue of the UI thread.

    /// Appends a message to the queue.
    virtual void PostMessage(const MSG& message) = 0;
    /// True when a message is waiting, copying it to message when that is not null; removes it
    /// when remove is set. Never waits.
    virtual bool PeekMessage(MSG* message, bool remove) = 0;
    /// Removes the next message, waiting for one when the queue is empty. False when it is the
    /// quit request (WM_QUIT, its exit code in wParam), which is thereby consumed.
    virtual bool GetMessage(MSG& message) = 0;
    /// Returns when a message is waiting or after milliseconds, whichever is first.
    virtual void WaitForMessage(int milliseconds) = 0;
};

/// The backend the layer uses. Installing one also routes win32::MessageBoxA to it, so that
/// every message box of the program is a box of the window system. Null restores the layer's
/// default: the shared headless backend (HeadlessBackend()) and the standard-error boxes of
/// win32::MessageBoxA. The backend is borrowed; it must outlive its use.
void SetBackend(tcUiBackend* backend);

/// The backend in use; the shared headless backend until SetBackend installs another.
tcUiBackend& GetBackend();

/// True once SetBackend has installed a backend (and not restored the default since).
bool HasBackend();

/// Delivers a message to the layer's window object for the handle at once and answers its
/// result; 0 for a handle without one.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The colour a window asks to be painted in: the brush its WM_CTLCOLOR handler answers for
/// kind (CTLCOLOR_DLG for a dialog's surface; for a control, the message goes to its dialog).
/// False when the handler keeps the system colours.
bool QueryBackgroundColour(HWND dialog, HWND control, UINT kind, COLORREF& colour);

} // namespace ui
