// The Qt 6 Widgets window system behind the window layer, and its installation at start-up.
#pragma once

#include "platform/ui/Backend.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QPainter;

namespace ui {

namespace qt {
class tcDialogUnits;
}

/// Disabled windows and controls take no input (not among the template styles, which never
/// set it; SetStyle may).
inline constexpr DWORD WS_DISABLED = 0x08000000;

/// What the platform choice looks at, read from the environment and the file system by
/// ReadDisplayFacts (separate so that the choice is a pure function).
struct tcDisplayFacts {
    std::string qpaPlatform;    ///< QT_QPA_PLATFORM as given (empty: unset)
    std::string waylandDisplay; ///< WAYLAND_DISPLAY as given
    bool waylandLive = false;   ///< a compositor answers on the Wayland socket
    bool waylandPlugin = false; ///< Qt's Wayland platform plugin is installed (qt6-wayland)
    std::string display;        ///< DISPLAY as given
    bool x11Live = false;       ///< DISPLAY names a display whose socket exists (or a remote one)
};

/// The facts of this process: the variables, a connection attempt to the Wayland socket
/// (WAYLAND_DISPLAY, a name under XDG_RUNTIME_DIR or an absolute path), the X socket of a local
/// DISPLAY (":N" is /tmp/.X11-unix/XN; other forms count as live) and the plugin folder.
tcDisplayFacts ReadDisplayFacts();

/// The Qt platform plugin to start with: the first entry of QT_QPA_PLATFORM that can start
/// when it is set (the user chose; "wayland" and "xcb" need their display, others nothing);
/// else "wayland" when the Wayland socket answers and the plugin is installed; else "xcb" when
/// the X display is live (XWayland included); else empty, and problem says why in one sentence
/// (a stale WAYLAND_DISPLAY or DISPLAY, a missing qt6-wayland, no display at all). Qt aborts
/// the program when the plugin it is given cannot start, so nothing is left to its own choice.
std::string ChoosePlatform(const tcDisplayFacts& facts, std::string& problem);

/// True when Qt can open windows here: ChoosePlatform finds a platform for this process.
bool IsDisplayAvailable();

/// Why the last InstallQtBackend found no display (empty when it found one or was not run).
const std::string& DisplayProblem();

/// Makes the Qt backend the window layer's backend. Creates the QApplication from argc and argv
/// (which must outlive it: main's do) unless one exists, on the platform ChoosePlatform names
/// (QT_QPA_PLATFORM is set to it). False, with nothing changed but DisplayProblem, when no
/// application exists and no display is available. Installing twice is allowed.
bool InstallQtBackend(int& argc, char** argv);

/// Restores the layer's default backend and destroys the Qt backend, its windows and the
/// QApplication that InstallQtBackend created. Nothing happens when it is not installed.
void RemoveQtBackend();

class tcQtBackend;

/// The installed Qt backend, or null.
tcQtBackend* QtBackend();

/// One window or control of the Qt backend.
struct tcQtWindow {
    HWND handle = nullptr;
    HWND owner = nullptr;                             ///< dialogs: the owning window
    HWND dialog = nullptr;                            ///< controls: the dialog they belong to
    const DialogTemplate* dialogTemplate = nullptr;   ///< dialogs
    const ControlTemplate* controlTemplate = nullptr; ///< controls
    QPointer<QWidget> widget;                         ///< null once destroyed
    std::string text;                                 ///< caption or text as the layer set it
    DWORD style = 0;
    std::vector<HWND> controls; ///< dialogs: in template order
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    int rangeLow = 0;
    int rangeHigh = 100;
    int position = 0;
    struct tcMenuItem {
        UINT flags;
        UINT id;
        std::string text;
    };
    std::vector<tcMenuItem> systemMenu; ///< items the layer appended
    QPointer<QMenu> menu;               ///< the system menu as shown
    bool destroyed = false;
    int raised = 0; ///< dialogs: when last shown or raised (higher is later, so nearer the top)
};

/// Windows are Qt widgets built from the templates: a dialog is a top-level widget (owned
/// dialogs are transient children of their owner), its controls absolutely placed children.
/// Input never calls into the layer directly: clicks, keys, the close box and menu choices
/// become messages in the queue, which the layer's loops retrieve. Only painting calls back
/// (WM_CTLCOLORDLG for the surface, then WM_PAINT, whose draw calls are replayed on the widget).
class tcQtBackend : public tcUiBackend {
public:
    /// Needs a QApplication.
    tcQtBackend();
    /// Deletes the widgets that are left.
    ~tcQtBackend() override;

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

    /// The record of a handle (live or destroyed), or null.
    const tcQtWindow* Find(HWND window) const;
    /// The widget of a live window or control, or null.
    QWidget* Widget(HWND window) const;
    /// The window or control a widget stands for, or null.
    HWND Handle(const QWidget* widget) const;
    /// The newest live dialog built from the template, or null.
    HWND FindDialog(int templateId) const;
    /// The window's system menu, built from the standard items and the appended ones (null
    /// without WS_SYSMENU). Choosing an item posts WM_SYSCOMMAND with its identifier.
    QMenu* SystemMenu(HWND window);

    // Input from the widgets.

    /// A button or check box was clicked: WM_COMMAND (id, BN_CLICKED) to its dialog.
    void PostCommand(HWND dialog, int id);
    /// Enter: the focused push button, else the default button, else IDOK; Escape: IDCANCEL.
    void PostDialogKey(HWND dialog, UINT key);
    /// The close box: WM_SYSCOMMAND SC_CLOSE.
    void PostClose(HWND window);
    /// Paints a dialog's surface and runs its WM_PAINT with painter as the device.
    void PaintDialog(HWND dialog, QPainter& painter, const QRect& area);

private:
    tcQtWindow* FindRecord(HWND window);
    HWND NewHandle();
    void CreateControl(tcQtWindow& dialog, const ControlTemplate& control, QWidget& parent,
                       const qt::tcDialogUnits& units);
    void DeleteWidget(tcQtWindow& record);
    /// Draws as the default the dialog's focused push button, else its BS_DEFPUSHBUTTON one:
    /// the button that Enter presses.
    void UpdateDefaultLook(HWND dialog);
    /// Puts the window over the others, and its owned windows over it.
    void Raise(tcQtWindow& record);
    /// The shown, not minimised window raised last, or null.
    QWidget* TopmostShown() const;
    /// Activates the topmost shown window, as a window manager does when the active one goes
    /// (without one, nothing would have the keyboard).
    void ActivateTopmost();
    /// Delivers pending window-system events until a pass delivers none (bounded), so that
    /// events posted by handlers arrive too.
    void ProcessPendingEvents();
    /// Waits for at least one window-system event and delivers what is pending.
    void WaitForEvents();

    std::map<HWND, std::unique_ptr<tcQtWindow>> m_windows;
    QMetaObject::Connection m_focusWatch; ///< focus changes redraw the default button
    std::deque<MSG> m_queue;
    uintptr_t m_nextHandle = 0x100;
    int m_raiseCount = 0;
    HWND m_paintWindow = nullptr;  ///< the dialog whose WM_PAINT runs now
    QPainter* m_painter = nullptr; ///< its device while it runs
};

} // namespace ui
