// Windows of the Qt backend: template dialogs and their controls as widgets, shown, raised and
// destroyed.
#include "platform/ui/qt/QtBackend.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/qt/QtFonts.h"
#include "platform/ui/qt/QtPictures.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtWidgets.h"
#include "platform/ui/qt/QtWindowing.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace ui {

HWND tcQtBackend::CreateDialogWindow(const DialogTemplate& dialog, HWND owner) {
    // A dialog without an owner while windows are shown is a modal one run over them (DoModal
    // without a parent): it belongs to the window in front, as a classic modal dialog takes the
    // main window, and takes the input of every other window until it goes.
    const bool modal = owner == nullptr && TopmostShown() != nullptr;
    if (modal) {
        owner = Handle(TopmostShown());
    }
    QWidget* ownerWidget = qt::TopLevelOf(Widget(owner));
    auto& record = static_cast<tcQtWindow&>(AddDialog(dialog, owner));

    auto* widget = new qt::tcDialogWidget(*this, record.handle, ownerWidget,
                                          qt::DialogFlags(dialog.style, ownerWidget != nullptr));
    record.widget = widget;
    const QFont font = qt::MapFont({std::string(dialog.fontFace), dialog.fontPoints * 10});
    widget->setFont(font);
    widget->setWindowTitle(qt::ToQString(dialog.caption));
    const qt::tcDialogUnits units(font);
    // DS_MODALFRAME without a sizing border: the size is the template's.
    widget->setFixedSize(units.X(dialog.cx), units.Y(dialog.cy));
    new qt::tcFixedSizeGuard(*widget);
    if (modal) {
        widget->setWindowModality(Qt::ApplicationModal);
    }
    qt::SetTransientParent(*widget, ownerWidget);

    for (HWND control : record.controls) {
        CreateControl(*Record(control), *widget, units);
    }

    const QScreen* screen =
        ownerWidget != nullptr ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // Centred on the screen (DS_CENTER); a dialog without it has no place of its own in
        // the templates, and the middle of the screen is where people look.
        qt::CentreOn(*widget, screen->availableGeometry());
    }
    return record.handle;
}

void tcQtBackend::CreateControl(tcQtWindow& record, QWidget& parent,
                                const qt::tcDialogUnits& units) {
    const ControlTemplate& control = *record.controlTemplate;
    const HWND dialogHandle = record.dialog;
    QRect area = units.Rect(control.x, control.y, control.cx, control.cy);
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::Text: {
        auto* label = new qt::tcStaticText(&parent);
        label->setText(qt::StaticText(control.text));
        widget = label;
        break;
    }
    case ControlKind::Bitmap:
    case ControlKind::Icon: {
        // A picture control takes the size of its picture (and of its edge), whatever the
        // template says.
        const bool sunken = (control.style & SS_SUNKEN) != 0;
        if (const ImageResource* image = FindImageResource(control.imageId)) {
            const int edge = sunken ? 2 : 0;
            const QSize size = image->isIcon ? QSize(qt::ICON_SIZE, qt::ICON_SIZE)
                                             : QSize(image->width, image->height);
            area.setSize(size + QSize(edge, edge));
        }
        widget = new qt::tcPictureWidget(control.imageId, sunken, &parent);
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(qt::DisplayText(control.text), &parent);
        break;
    case ControlKind::PushButton: {
        auto* button = new QPushButton(qt::DisplayText(control.text), &parent);
        // Only the button drawn as the default is an auto-default one: the style then draws
        // the dark frame around it, and a focused one takes Enter itself (UpdateDefaultLook).
        const bool isDefault = (control.style & BS_DEFPUSHBUTTON) != 0;
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        const int id = control.id;
        QObject::connect(button, &QPushButton::clicked,
                         [this, dialogHandle, id] { PostCommand(dialogHandle, id); });
        widget = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(qt::DisplayText(control.text), &parent);
        const int id = control.id;
        QObject::connect(box, &QCheckBox::clicked,
                         [this, dialogHandle, id] { PostCommand(dialogHandle, id); });
        widget = box;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(&parent);
        edit->setFrame((control.style & WS_BORDER) != 0);
        edit->setText(qt::ToQString(control.text));
        widget = edit;
        break;
    }
    case ControlKind::Progress: {
        widget = new qt::tcProgressBar(&parent);
        break;
    }
    }
    widget->setGeometry(area);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        qt::FitStaticText(*label);
    }
    if ((control.style & WS_TABSTOP) == 0 && widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    if ((control.style & WS_DISABLED) != 0) {
        widget->setEnabled(false);
    }
    record.widget = widget;
}

void tcQtBackend::DeleteWidget(tcQtWindow& record) {
    QWidget* widget = record.widget.data();
    record.widget = nullptr;
    if (widget == nullptr) {
        return;
    }
    const bool wasActive = widget->isWindow() && widget->isActiveWindow();
    widget->hide();
    if (wasActive) {
        ActivateTopmost();
    }
    if (record.handle == m_paintWindow) {
        widget->deleteLater(); // its paint event is still running
    } else {
        delete widget;
    }
}

void tcQtBackend::Release(tcWindowRecord& record) {
    // The dialog's widget takes its controls' widgets with it.
    DeleteWidget(static_cast<tcQtWindow&>(record));
    for (HWND control : record.controls) {
        Record(control)->widget = nullptr;
    }
}

void tcQtBackend::ShowWindow(HWND window, int command) {
    tcQtWindow* record = Record(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    // A page shown or leaving shows its bars' and texts' last values.
    ShowStale();
    if (command == SW_HIDE) {
        const bool wasActive = widget->isActiveWindow();
        widget->hide();
        record->style &= ~WS_VISIBLE;
        if (wasActive) {
            ActivateTopmost();
        }
        return;
    }
    record->style |= WS_VISIBLE;
    if (!widget->isWindow()) {
        widget->show();
        return;
    }
    switch (command) {
    case SW_SHOWMAXIMIZED:
        // A maximised dialog covers the screen, whatever its template size.
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (const QScreen* screen = widget->screen()) {
            // Where no window manager maximises (offscreen, bare X), the window covers the
            // screen all the same.
            widget->setGeometry(screen->availableGeometry());
        }
        // A Wayland compositor places a maximised window among the desktop's panels and stacks
        // the windows over it as it likes; full screen keeps it under every window and box.
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            widget->showFullScreen();
        } else {
            widget->showMaximized();
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        widget->showMinimized();
        return;
    case SW_RESTORE:
        if (widget->isMinimized()) {
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
            widget->show();
        } else {
            widget->showNormal();
        }
        break;
    case SW_SHOWNORMAL:
        widget->showNormal();
        break;
    default:
        widget->show();
        break;
    }
    widget->activateWindow();
    Raise(*record);
}

void tcQtBackend::Raise(tcQtWindow& record) {
    // Owned windows stay above their owner, as the window manager keeps transient windows;
    // without one (a bare X server, offscreen) this is the only thing that does.
    if (QWidget* widget = record.widget.data()) {
        widget->raise();
    }
    record.raised = ++m_raiseCount;
    for (auto& [handle, other] : m_windows) {
        auto& item = static_cast<tcQtWindow&>(*other);
        if (item.owner == record.handle && !item.destroyed && item.widget &&
            item.widget->isVisible()) {
            Raise(item);
        }
    }
}

QWidget* tcQtBackend::TopmostShown() const {
    QWidget* topmost = nullptr;
    int raised = -1;
    for (const auto& [handle, other] : m_windows) {
        const auto& record = static_cast<const tcQtWindow&>(*other);
        QWidget* widget = record.widget.data();
        if (!record.destroyed && widget != nullptr && widget->isWindow() && widget->isVisible() &&
            !widget->isMinimized() && record.raised > raised) {
            topmost = widget;
            raised = record.raised;
        }
    }
    return topmost;
}

void tcQtBackend::ActivateTopmost() {
    if (QWidget* topmost = TopmostShown()) {
        topmost->activateWindow();
    }
}

bool tcQtBackend::IsIconic(HWND window) const {
    const QWidget* widget = Widget(window);
    return widget != nullptr && widget->isWindow() && widget->isMinimized();
}

RECT tcQtBackend::GetClientRect(HWND window) const {
    const QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return {};
    }
    return {0, 0, widget->width(), widget->height()};
}

} // namespace ui
