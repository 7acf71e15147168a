// Message boxes as QMessageBox, with the classic buttons, default and escape answers.
#include "platform/ui/qt/QtBoxes.h"

#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtWidgets.h"
#include "platform/ui/qt/QtWindowing.h"

#include <QEventLoop>
#include <QMessageBox>

namespace ui::qt {

namespace {

QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct tcBoxButtons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton;
};

tcBoxButtons BoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case win32::MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::Cancel};
    case MB_YESNO:
        // The classic box cannot be closed without an answer; Escape here is the safe No.
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    }
}

int BoxAnswer(QMessageBox::StandardButton button, UINT type) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        // Closed some other way: the escape answer of the buttons shown.
        return BoxAnswer(BoxButtons(type).escapeButton, type);
    }
}

} // namespace

int RunMessageBox(QWidget* owner, std::string_view text, std::string_view caption, UINT type) {
    const tcBoxButtons buttons = BoxButtons(type);
    QMessageBox box(BoxIcon(type), ToQString(caption), DisplayText(text), buttons.buttons, owner);
    // Modality first: QMessageBox sets it by giving the box plain dialog flags again.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(BOX_FLAGS); // the constructor's own flags ask for every title button
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(buttons.defaultButton);
    box.setEscapeButton(buttons.escapeButton);
    new tcFixedSizeGuard(box);
    SetTransientParent(box, owner);
    // A loop of our own, not exec(): hiding the box (the fixed-size guard shows it again) would
    // end exec() without an answer.
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec(QEventLoop::DialogExec);
    return BoxAnswer(box.standardButton(box.clickedButton()), type);
}

} // namespace ui::qt

namespace ui {

int tcQtBackend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                            UINT type) {
    // The page under the box shows where it stopped.
    ShowStale();
    QWidget* ownerWindow = qt::TopLevelOf(Widget(owner));
    const int answer = qt::RunMessageBox(ownerWindow, text, caption, type);
    // Without a window manager nobody else hands the keyboard back: to the owner, or to the
    // topmost window when the owner is hidden (a hidden window asked for another) or none.
    if (ownerWindow != nullptr && ownerWindow->isVisible()) {
        ownerWindow->activateWindow();
    } else {
        ActivateTopmost();
    }
    return answer;
}

} // namespace ui
