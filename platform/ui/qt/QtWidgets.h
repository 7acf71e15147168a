// The widgets of the Qt backend: the dialog surface and the picture control.
#pragma once

#include "platform/ui/WinTypes.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

namespace ui {

class tcQtBackend;

namespace qt {

/// A dialog's top-level widget. Its surface is painted by the layer (WM_CTLCOLORDLG, WM_PAINT);
/// Enter, Escape, the close box and the system menu become queued messages.
class tcDialogWidget : public QWidget {
public:
    tcDialogWidget(tcQtBackend& backend, HWND handle, QWidget* owner, Qt::WindowFlags flags);
    HWND Handle() const { return m_handle; }

protected:
    /// Activation while a modal window is open passes on to that window: a desktop that raised
    /// this one for a click would otherwise leave the modal one hidden behind it.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    tcQtBackend& m_backend;
    HWND m_handle;
};

/// Keeps a fixed-size window (minimum = maximum size) at that size when it is maximised or made
/// full screen anyway: by a title bar that offers the button whatever the window's flags (Qt's
/// own on Wayland), a compositor, or a caller. Such a window is shown again, normal, at once: a
/// Wayland compositor that configured "maximised" ends the program over a surface of another
/// size, and one may never configure it back when asked. Installed on the window it is made
/// for (its parent), whose state changes it watches; it goes with the window.
class tcFixedSizeGuard : public QObject {
public:
    explicit tcFixedSizeGuard(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// A progress bar that takes the record's range and position at once and draws them when told
/// (Show): QProgressBar repaints at once at every change it can see, too dear for a copy that
/// reports every few kilobytes. A paint shows the newest values all the same.
class tcProgressBar : public QProgressBar {
public:
    explicit tcProgressBar(QWidget* parent);
    /// The newest range and position, kept until Show. An empty range (high <= low) is an
    /// empty bar, not Qt's busy one.
    void Take(int low, int high, int position);
    /// Taken values the widget does not show yet.
    bool Stale() const { return m_stale; }
    /// Gives the widget the taken values (it repaints when they change what it draws).
    void Show();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_low = 0;
    int m_high = 100;
    int m_position = 0;
    bool m_stale = false;
};

/// A static text control. Fitting a text into its box and drawing it each cost a text layout,
/// too dear for a caption that names each file of a copy, hundreds a second: a text given less
/// than a frame after the last one is kept (Take) until told (Show), and a paint shows the
/// newest text all the same.
class tcStaticText : public QLabel {
public:
    explicit tcStaticText(QWidget* parent);
    /// True when the widget was given a text (Show) less than a frame (frameMs) ago.
    bool GivenWithin(qint64 frameMs) const;
    /// The newest text, kept until Show.
    void Take(const QString& text);
    /// A taken text the widget does not show yet.
    bool Stale() const { return m_stale; }
    /// Gives the widget the taken text, fitted into the box (FitStaticText).
    void Show();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_stale = false;
    QElapsedTimer m_given; ///< since the widget was last given a text; invalid before that
};

/// A static picture: a bitmap or the icon resource, with a sunken edge when asked.
class tcPictureWidget : public QWidget {
public:
    tcPictureWidget(int imageId, bool sunken, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_imageId;
    bool m_sunken;
};

} // namespace qt
} // namespace ui
