// Real Win32 windows for the templates: the part of the Win32 backend that includes <windows.h>.
// The window layer's own names (HWND, MSG, RECT, the WM_ constants) clash with the system's, so
// this interface speaks in plain types and the backend (Win32Backend.cpp) translates.
#pragma once

#include "resources/Resources.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui::native {

/// A real window handle (HWND).
using tWindow = void*;

/// What the window procedures of the dialogs report. Input never calls into the window layer
/// directly: the backend turns commands into queued messages; only painting and the colour
/// questions are answered at once.
class tcEventSink {
public:
    virtual ~tcEventSink() = default;
    /// A button or check box was clicked, or Enter or Escape chose one (BN_CLICKED).
    virtual void OnCommand(tWindow dialog, int id, tWindow control) = 0;
    /// The close box, Alt+F4, a system-menu choice of our own, minimise or restore.
    virtual void OnSysCommand(tWindow dialog, unsigned command) = 0;
    /// The colour to paint the dialog (control null) or a control's background in; false keeps
    /// the system colour. kind is the layer's CTLCOLOR_ kind.
    virtual bool OnBackground(tWindow dialog, tWindow control, unsigned kind,
                              std::uint32_t& colour) = 0;
    /// The dialog is being painted: the Draw calls made now go on it.
    virtual void OnPaint(tWindow dialog) = 0;
};

/// Registers the common controls and the component system (for the folder browser) and routes
/// the dialogs' events to sink (null: nowhere). True when the common controls are available.
bool Initialise(tcEventSink* sink);

/// The in-memory DLGTEMPLATE of a template (DS_SETFONT with its size and its face, or where the
/// system lacks the face an installed twin of its metrics; centred, hidden), its controls as child
/// windows of the classic classes (pictures owner-drawn, progress bars of the common controls),
/// DWORD-aligned as CreateDialogIndirectParam reads it.
std::vector<std::uint8_t> BuildDialogTemplate(const DialogTemplate& dialog);

/// Creates the dialog hidden and modeless from BuildDialogTemplate, owned by owner (may be
/// null); picture controls are resized to their picture, and a static text that does not fit
/// its box in the dialog font is drawn in a narrower one (down to 80 % of its width), or, in a
/// box of one line where none fits, shortened in the middle (SS_PATHELLIPSIS; the window text
/// stays whole). Null when Windows refuses.
tWindow CreateDialogWindow(const DialogTemplate& dialog, tWindow owner);
/// The dialog's child windows in creation (template) order.
std::vector<tWindow> ChildWindows(tWindow dialog);
void DestroyWindow(tWindow window);
bool IsWindow(tWindow window);
/// Whether the window is a live dialog CreateDialogWindow made (not a message box, the folder
/// browser or another window of the system's).
bool IsOurDialog(tWindow window);

/// ShowWindow with the classic SW_ command. Minimising a window hides the windows it owns;
/// showing it again brings back those it hid.
void ShowWindow(tWindow window, int command);
/// Brings a shown window to the front and activates it.
void Activate(tWindow window);
bool IsVisible(tWindow window);
bool IsIconic(tWindow window);
/// EnableWindow.
void Enable(tWindow window, bool enabled);
bool IsEnabled(tWindow window);
/// GWL_STYLE. Setting it changes the bits only (no repaint); a changed WS_DISABLED repaints.
std::uint32_t GetStyle(tWindow window);
void SetStyle(tWindow window, std::uint32_t style);

/// The client area in pixels: width and height.
struct tcExtent {
    int cx = 0;
    int cy = 0;
};
tcExtent ClientSize(tWindow window);
/// A rectangle of the window in screen pixels.
struct tcArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const tcArea&) const = default;
};
tcArea WindowArea(tWindow window);
/// A control's place in its dialog's client area, in pixels.
tcArea ControlArea(tWindow control);
/// MapDialogRect of the dialog: dialog units to pixels as the dialog manager converts them.
tcArea DialogUnitsToPixels(tWindow dialog, int x, int y, int cx, int cy);

/// Window text as UTF-8. A static text of a template is fitted to its box again, as at its
/// creation.
void SetText(tWindow window, std::string_view text);
std::string WindowText(tWindow window);

/// SendMessage with the classic message numbers (BM_, PBM_ and the like).
std::intptr_t Send(tWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
/// Gives the window the icon resource (WM_SETICON), big (32 x 32) or small (16 x 16).
void SetIcon(tWindow window, bool big, int iconId);
/// Appends to the window's system menu (MF_STRING or MF_SEPARATOR). False without one.
bool AppendSystemMenuItem(tWindow window, unsigned flags, unsigned id, std::string_view text);

/// The first of windows in the system's stacking order, top down, that is shown and not
/// minimised; null when none is.
tWindow Frontmost(const std::vector<tWindow>& windows);
/// The active window of this thread, or null.
tWindow ActiveWindow();
/// Gives the dialog's focus to control (null: the dialog itself). An inactive dialog keeps it
/// and hands it the keyboard when activated; an active one moves the keyboard at once, with
/// the dialog manager's default-button look.
void SetDialogFocus(tWindow dialog, tWindow control);
/// The dialog's focus control (as SetDialogFocus, a click or Tab left it), or null.
tWindow GetDialogFocus(tWindow dialog);

/// The extent of one line of text in a font (face, tenths of a point), on the screen.
tcExtent TextExtent(std::string_view face, int pointTenths, std::string_view text);

/// One text drawing call of the paint in progress on window; ignored outside its paint.
struct tcTextDraw {
    int x = 0;
    int y = 0;
    std::string_view text;
    std::uint32_t textColour = 0;
    std::uint32_t backColour = 0;
    bool opaque = true;
    std::string_view face;
    int pointTenths = 80;
};
void DrawTextAt(tWindow window, const tcTextDraw& draw);
/// Draws the icon resource at 32 x 32 during the paint of window.
void DrawIcon(tWindow window, int x, int y, int iconId);
/// Fills the client area during the paint of window: with colour, or the dialog colour.
void FillClient(tWindow window, bool hasColour, std::uint32_t colour);
/// Asks for a paint of the window.
void Invalidate(tWindow window);

/// MessageBoxW with the classic MB_ type; the answer is IDOK, IDYES, ...
int ShowMessageBox(tWindow owner, std::string_view text, std::string_view caption, unsigned type);

/// What SHBrowseForFolder answered.
struct tcFolderChoice {
    bool chosen = false;
    std::string displayName;
    bool hasPath = false;
    std::string path;
};
tcFolderChoice BrowseForFolder(tWindow owner, std::string_view title, unsigned flags);

/// Dispatches the window-system messages waiting now (dialog keys through IsDialogMessage);
/// true when there was at least one.
bool DispatchPending();
/// Waits until input arrives or milliseconds pass (negative: no limit).
void WaitForInput(int milliseconds);

} // namespace ui::native
