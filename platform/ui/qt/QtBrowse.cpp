// The folder browser as a QFileDialog.
#include "platform/ui/qt/QtBrowse.h"

#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtLook.h"
#include "platform/ui/qt/QtWindowing.h"

#include <QDir>
#include <QFileDialog>

namespace ui::qt {

tcBrowseResult RunFolderBrowser(QWidget* owner, std::string_view title, UINT /*flags*/) {
    QFileDialog dialog(owner, ToQString(title), QDir::homePath());
    SetTransientParent(dialog, owner);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().front());
    tcBrowseResult result;
    result.chosen = true;
    const QString name = QDir(chosen).dirName();
    result.displayName = FromQString(name.isEmpty() ? chosen : name);
    result.hasPath = true;
    result.path = FromQString(chosen);
    return result;
}

} // namespace ui::qt

namespace ui {

tcBrowseResult tcQtBackend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    return qt::RunFolderBrowser(qt::TopLevelOf(Widget(owner)), title, flags);
}

} // namespace ui
