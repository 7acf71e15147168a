// Keyboard focus on the Qt backend: a dialog's focus widget, and the default button it shows.
#include "platform/ui/qt/QtBackend.h"

#include <QApplication>
#include <QPushButton>

namespace ui {

void tcQtBackend::WatchFocus() {
    m_focusWatch =
        QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget* old, QWidget* now) {
            for (const QWidget* widget : {old, now}) {
                if (const tcQtWindow* record = Find(Handle(widget))) {
                    UpdateDefaultLook(record->dialog != nullptr ? record->dialog : record->handle);
                }
            }
        });
}

void tcQtBackend::SetFocus(HWND window) {
    const tcQtWindow* record = Find(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    // Qt keeps it as the window's focus widget while the window is hidden or inactive, and
    // hands it the keyboard when the window is activated.
    widget->setFocus(Qt::OtherFocusReason);
    UpdateDefaultLook(record->dialog != nullptr ? record->dialog : window);
}

HWND tcQtBackend::GetFocus(HWND dialog) const {
    const tcQtWindow* record = Find(dialog);
    const QWidget* widget = Widget(dialog);
    if (record == nullptr || widget == nullptr || !record->IsDialog()) {
        return nullptr;
    }
    // The dialog's own focus widget, as a key came to this dialog: the keyboard may still be
    // on its way to the window.
    const QWidget* focus = widget->focusWidget();
    return focus != nullptr && focus != widget ? Handle(focus) : nullptr;
}

void tcQtBackend::UpdateDefaultLook(HWND dialog) {
    const tcQtWindow* record = Find(dialog);
    const QWidget* widget = Widget(dialog);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    const auto* focusedButton = qobject_cast<const QPushButton*>(widget->focusWidget());
    for (HWND control : record->controls) {
        const tcQtWindow* item = Find(control);
        auto* button = qobject_cast<QPushButton*>(item->widget.data());
        if (button == nullptr) {
            continue;
        }
        const bool drawnDefault = focusedButton != nullptr ? button == focusedButton
                                                           : (item->style & BS_DEFPUSHBUTTON) != 0;
        button->setAutoDefault(drawnDefault);
        button->setDefault(drawnDefault);
    }
}

} // namespace ui
