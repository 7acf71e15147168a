// The Qt backend's records and the window state it shows on the widgets: text, style, check,
// bars, icons and the system menu.
#include "platform/ui/qt/QtBackend.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/qt/QtPictures.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace ui {

tcQtBackend::tcQtBackend() {
    WatchFocus();
    m_staleTimer.setSingleShot(true);
    QObject::connect(&m_staleTimer, &QTimer::timeout, [this] { ShowStale(); });
}

tcQtBackend::~tcQtBackend() {
    // Deleting widgets can move the focus, so the watch has to end before the first one goes.
    QObject::disconnect(m_focusWatch);
    // Newest first, so that owned windows go before their owners.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (it->second->IsDialog()) {
            DeleteWidget(static_cast<tcQtWindow&>(*it->second));
        }
    }
}

std::unique_ptr<tcWindowRecord> tcQtBackend::NewRecord() const {
    return std::make_unique<tcQtWindow>();
}

tcQtWindow* tcQtBackend::Record(HWND window) {
    return static_cast<tcQtWindow*>(FindRecord(window));
}

const tcQtWindow* tcQtBackend::Find(HWND window) const {
    return static_cast<const tcQtWindow*>(FindRecord(window));
}

// Records outlive their windows, so a destroyed one answers null like an unknown handle. Callers
// must check the result, though qobject_cast and dynamic_cast accept the null and pass it on.
QWidget* tcQtBackend::Widget(HWND window) const {
    const tcQtWindow* record = Find(window);
    return record != nullptr && !record->destroyed ? record->widget.data() : nullptr;
}

HWND tcQtBackend::Handle(const QWidget* widget) const {
    // Without this check, null would match the first live record that has no widget.
    if (widget == nullptr) {
        return nullptr;
    }
    for (const auto& [handle, record] : m_windows) {
        if (!record->destroyed && static_cast<const tcQtWindow&>(*record).widget == widget) {
            return handle;
        }
    }
    return nullptr;
}

// The record already holds the new style; changed only tells which bits to apply. One call may
// change several, so each is tested on its own.
void tcQtBackend::StyleChanged(tcWindowRecord& record, DWORD changed) {
    QWidget* widget = Widget(record.handle);
    if (widget == nullptr) {
        return;
    }
    if ((changed & WS_VISIBLE) != 0) {
        widget->setVisible((record.style & WS_VISIBLE) != 0);
    }
    if ((changed & WS_DISABLED) != 0) {
        widget->setEnabled((record.style & WS_DISABLED) == 0);
    }
    // The value of BS_DEFPUSHBUTTON means something else in the styles of other control kinds,
    // hence the check for a push button. The look is updated for the whole dialog because the
    // default button is a matter between its buttons.
    if ((changed & BS_DEFPUSHBUTTON) != 0 && qobject_cast<QPushButton*>(widget) != nullptr) {
        UpdateDefaultLook(record.dialog);
    }
}

void tcQtBackend::SetWindowText(HWND window, std::string_view text) {
    tcBackendBase::SetWindowText(window, text);
    QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return;
    }
    if (widget->isWindow()) {
        widget->setWindowTitle(qt::ToQString(text));
    } else if (auto* label = dynamic_cast<qt::tcStaticText*>(widget)) {
        if (!label->Stale()) {
            m_stale.push_back(window);
        }
        label->Take(qt::StaticText(text));
        if (label->GivenWithin(FRAME_MS)) {
            // Another text within the frame: the newest is shown with the bars.
            ShowStaleWhenDue();
        } else {
            // Now, and the bars with it: the page shows one moment.
            ShowStale();
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(qt::ToQString(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(qt::DisplayText(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(qt::DisplayText(text));
    }
}

std::string tcQtBackend::GetWindowText(HWND window) const {
    // The user types into edit boxes; everything else shows what the layer set.
    if (auto* edit = qobject_cast<const QLineEdit*>(Widget(window))) {
        return qt::FromQString(edit->text());
    }
    return tcBackendBase::GetWindowText(window);
}

LRESULT tcQtBackend::SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT answer = tcBackendBase::SendControlMessage(window, message, wParam, lParam);
    // One look-up: a bar takes this at every progress report.
    const tcQtWindow* record = Find(window);
    if (record == nullptr) {
        return answer;
    }
    QWidget* widget = record->destroyed ? nullptr : record->widget.data();
    switch (message) {
    case WM_SETICON: {
        const int iconId =
            GetIconResourceId(record->bigIcon != nullptr ? record->bigIcon : record->smallIcon);
        if (widget != nullptr && widget->isWindow() && iconId != 0) {
            QIcon icon;
            icon.addPixmap(QPixmap::fromImage(qt::ResourceImage(iconId, {32, 32})));
            icon.addPixmap(QPixmap::fromImage(qt::ResourceImage(iconId, {16, 16})));
            widget->setWindowIcon(icon);
        }
        break;
    }
    case BM_GETCHECK: {
        // The user clicks the box itself: its state is the widget's.
        auto* button = qobject_cast<QAbstractButton*>(widget);
        return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    case BM_SETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->setChecked(wParam == BST_CHECKED);
        }
        break;
    case PBM_SETRANGE32:
    case PBM_SETPOS:
        // The record answers at once; the widget draws the newest values once a frame.
        if (auto* bar = dynamic_cast<qt::tcProgressBar*>(widget)) {
            if (!bar->Stale()) {
                m_stale.push_back(window);
            }
            bar->Take(record->rangeLow, record->rangeHigh, record->position);
            ShowStaleWhenDue();
        }
        break;
    default:
        break;
    }
    return answer;
}

void tcQtBackend::ShowStaleWhenDue() {
    if (m_stale.empty()) {
        return;
    }
    const qint64 since = m_staleShown.isValid() ? m_staleShown.elapsed() : FRAME_MS;
    if (since >= FRAME_MS) {
        ShowStale();
    } else if (!m_staleTimer.isActive()) {
        // For a loop that is not ours (a box over the page), or no more changes.
        m_staleTimer.start(static_cast<int>(FRAME_MS - since));
    }
}

void tcQtBackend::ShowStale() {
    if (m_stale.empty()) {
        return;
    }
    m_staleTimer.stop();
    m_staleShown.start();
    // Taken first: a bar's valueChanged may run code that moves bars again.
    std::vector<HWND> controls;
    controls.swap(m_stale);
    // Texts before bars, so that code run by a bar's valueChanged reads the texts of the same
    // moment.
    for (HWND control : controls) {
        if (auto* label = dynamic_cast<qt::tcStaticText*>(Widget(control))) {
            label->Show();
        }
    }
    for (HWND control : controls) {
        if (auto* bar = dynamic_cast<qt::tcProgressBar*>(Widget(control))) {
            bar->Show();
        }
    }
}

bool tcQtBackend::AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) {
    if (!tcBackendBase::AppendSystemMenuItem(window, flags, id, text)) {
        return false;
    }
    // The menu is built again with the new item when it is next shown.
    tcQtWindow* record = Record(window);
    if (record->menu) {
        // Deleted later, not at once, because this call may come from code that the menu itself
        // set off.
        record->menu->deleteLater();
        record->menu = nullptr;
    }
    return true;
}

// Builds the menu on first use and keeps it in the record until AppendSystemMenuItem drops it. The
// result is null for controls and for windows without WS_SYSMENU.
QMenu* tcQtBackend::SystemMenu(HWND window) {
    tcQtWindow* record = Record(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr || !widget->isWindow() ||
        (record->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (record->menu) {
        return record->menu;
    }
    // The window's widget is the parent, so the menu is deleted with it.
    auto* menu = new QMenu(widget);
    // An item captures the window's handle and posts its command, so the program handles it from
    // its message queue and not inside the menu's signal.
    const auto addItem = [this, menu, window](const QString& text, UINT id) {
        QAction* action = menu->addAction(text);
        QObject::connect(action, &QAction::triggered,
                         [this, window, id] { PostSysCommand(window, id); });
        return action;
    };
    addItem("&Restore", SC_RESTORE);
    if ((record->style & WS_MINIMIZEBOX) != 0) {
        addItem("Mi&nimize", SC_MINIMIZE);
    }
    menu->addSeparator();
    addItem("&Close\tAlt+F4", SC_CLOSE);
    for (const tcMenuItem& item : record->systemMenu) {
        // Only the separator has a flag bit to test; MF_STRING is 0, so text items are what
        // remains.
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu->addSeparator();
        } else {
            addItem(qt::DisplayText(item.text), item.id);
        }
    }
    record->menu = menu;
    return menu;
}

} // namespace ui
