// Window flags, transient parents and centring for the Qt backend's top-level windows.
#include "platform/ui/qt/QtWindowing.h"

#include <QWindow>

namespace ui::qt {

Qt::WindowFlags DialogFlags(uint32_t style, bool owned) {
    Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
    // The templates have no sizing border and no maximise box: a fixed size, and no maximise
    // button where the window manager honours the flags.
    flags |= Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & WS_MINIMIZEBOX) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

QWidget* TopLevelOf(QWidget* widget) {
    return widget != nullptr ? widget->window() : nullptr;
}

void SetTransientParent(QWidget& window, QWidget* owner) {
    if (owner == nullptr) {
        return;
    }
    window.winId(); // creates the QWindow
    if (QWindow* handle = window.windowHandle()) {
        handle->setTransientParent(owner->window()->windowHandle());
    }
}

void CentreOn(QWidget& window, const QRect& area) {
    const QSize size = window.frameSize().isEmpty() ? window.size() : window.frameSize();
    window.move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
}

} // namespace ui::qt
