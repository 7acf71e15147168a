// The Qt 6 Widgets window system behind the window layer: the backend class and its records.
#pragma once

#include "platform/ui/BackendBase.h"
#include "platform/ui/qt/QtPlatform.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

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

/// One window or control of the Qt backend: the shared record and its widget.
struct tcQtWindow : tcWindowRecord {
    QPointer<QWidget> widget; ///< null once destroyed
    QPointer<QMenu> menu;     ///< the system menu as shown
    int raised = 0; ///< dialogs: when last shown or raised (higher is later, so nearer the top)
};

/// Windows are Qt widgets built from the templates: a dialog is a top-level widget (owned
/// dialogs are transient children of their owner), its controls absolutely placed children.
/// Input never calls into the layer directly: clicks, keys, the close box and menu choices
/// become messages in the queue, which the layer's loops retrieve. Only painting calls back
/// (WM_CTLCOLORDLG for the surface, then WM_PAINT, whose draw calls are replayed on the widget).
class tcQtBackend : public tcBackendBase {
public:
    /// How long at most window-system events wait while a loop only looks at the queue
    /// (PeekMessage): the window system is asked again once this much has passed since it was
    /// last asked.
    static constexpr qint64 POLL_INTERVAL_NS = 1000000;

    /// Needs a QApplication.
    tcQtBackend();
    /// Deletes the widgets that are left.
    ~tcQtBackend() override;

    // Windows and controls as widgets, shown, raised and destroyed (QtWindows.cpp).

    /// A dialog without an owner while windows are shown is modal and belongs to the window in
    /// front. Every dialog is centred on the available area of its owner's screen (the primary
    /// screen without an owner).
    HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner) override;
    /// A maximised dialog covers the screen's available area (full screen on Wayland); showing
    /// a window activates it and raises it with its owned windows over it.
    void ShowWindow(HWND window, int command) override;
    bool IsIconic(HWND window) const override;
    RECT GetClientRect(HWND window) const override;

    // The records' state on the widgets (QtBackend.cpp).

    /// The record takes the text at once. A static text's widget shows it at once too (and the
    /// bars their newest values with it), unless it was given another less than a frame ago:
    /// then it is given the newest text with the bars (below), never more than a frame behind.
    void SetWindowText(HWND window, std::string_view text) override;
    /// An edit box answers what the user typed; the rest what the layer set.
    std::string GetWindowText(HWND window) const override;
    /// The record's state, shown on the widget; BM_GETCHECK answers the check box as clicked.
    /// A progress bar's record takes PBM_SETRANGE32 and PBM_SETPOS at once; its widget is given
    /// the newest values at most once a frame (when a frame has passed since the bars and texts
    /// were last shown, else from the pump or a timer), and always when the loop waits, a window
    /// is shown or hidden, a box opens or the bar paints: never more than a frame behind, and
    /// the last value is always shown.
    LRESULT SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) override;
    /// The record of a handle (live or destroyed), or null.
    const tcQtWindow* Find(HWND window) const;
    /// The widget of a live window or control, or null.
    QWidget* Widget(HWND window) const;
    /// The window or control a widget stands for, or null.
    HWND Handle(const QWidget* widget) const;
    /// The window's system menu, built from the standard items and the appended ones (null
    /// without WS_SYSMENU). Choosing an item posts WM_SYSCOMMAND with its identifier.
    QMenu* SystemMenu(HWND window);

    // Keyboard focus and the default button (QtFocus.cpp).

    /// The focus is the widgets' own: Qt keeps a window's focus widget while it is hidden or
    /// inactive.
    void SetFocus(HWND window) override;
    HWND GetFocus(HWND dialog) const override;

    // Painting (QtPaint.cpp).

    SIZE GetTextExtent(const tcFontSpec& font, std::string_view text) override;
    /// A paint asked for outside the widget's paint event schedules one, which runs it again.
    void BeginPaint(HWND window) override;
    /// Draws on the painter of the dialog's paint event; nothing outside it.
    void Draw(HWND window, const tcDrawOp& op) override;
    void EndPaint(HWND window) override;
    /// Paints a dialog's surface and runs its WM_PAINT with painter as the device.
    void PaintDialog(HWND dialog, QPainter& painter, const QRect& area);

    // Modal boxes (QtBoxes.cpp, QtBrowse.cpp): afterwards the owner, or the topmost window,
    // has the keyboard again.

    int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override;
    tcBrowseResult BrowseForFolder(HWND owner, std::string_view title, UINT flags) override;

    // Waiting for the window system (QtEventLoop.cpp).

    void WaitForMessage(int milliseconds) override;

private:
    std::unique_ptr<tcWindowRecord> NewRecord() const override;
    void StyleChanged(tcWindowRecord& record, DWORD changed) override;
    /// Deletes the widget of a destroyed dialog (and with it its controls').
    void Release(tcWindowRecord& record) override;
    /// Shows what is due (ShowStaleWhenDue) and delivers the events the program posted; asks
    /// the window system for its events (ProcessPendingEvents) only when it was last asked a
    /// POLL_INTERVAL_NS or more ago. A copy looks at the queue at every progress report, tens
    /// of thousands of times a second, and each question costs a system call and a round of
    /// the dispatcher's sources: input still arrives within a millisecond.
    void Deliver() override;
    /// WaitForEvents; input may always come.
    bool WaitForInput() override;
    /// Wakes the event dispatcher.
    void Wake() override;
    tcQtWindow* Record(HWND window);
    /// Connects the focus changes of the application to UpdateDefaultLook.
    void WatchFocus();
    /// Makes the widget of a control record, a child of parent placed in dialog units.
    void CreateControl(tcQtWindow& control, QWidget& parent, const qt::tcDialogUnits& units);
    /// Hides and deletes a window's widget (later, while its paint event runs); the topmost
    /// window is activated when it was the active one.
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
    /// events posted by handlers arrive too; restarts m_polled as it begins.
    void ProcessPendingEvents();
    /// Waits for at least one window-system event and delivers what is pending.
    void WaitForEvents();

    /// Gives the bars and static texts with values they do not show yet those values, once a
    /// frame has passed since they were last shown; else sees that the timer does it.
    void ShowStaleWhenDue();
    /// Gives every bar and static text with values it does not show yet those values now.
    void ShowStale();

    /// How often at most the bars' widgets (and a static text's) are given new values.
    static constexpr qint64 FRAME_MS = 16;

    QMetaObject::Connection m_focusWatch; ///< focus changes redraw the default button
    int m_raiseCount = 0;
    HWND m_paintWindow = nullptr;  ///< the dialog whose WM_PAINT runs now
    QPainter* m_painter = nullptr; ///< its device while it runs
    std::vector<HWND> m_stale;     ///< bars and texts whose widgets do not show their values yet
    QElapsedTimer m_staleShown;    ///< since they were last shown
    QTimer m_staleTimer;           ///< shows them when no pump comes in time
    QElapsedTimer m_polled;        ///< since the window system was last asked for events
};

} // namespace ui
