// The widgets of the Qt backend: the dialog surface and the picture control.
#pragma once

#include "platform/ui/WinTypes.h"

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
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    tcQtBackend& m_backend;
    HWND m_handle;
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
