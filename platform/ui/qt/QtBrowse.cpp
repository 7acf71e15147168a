// The folder browser as a QFileDialog: folders only, or folders and CD image files.
#include "platform/ui/qt/QtBrowse.h"

#include "platform/posix/cd_image.h"
#include "platform/ui/Shell.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtWindowing.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace ui::qt {

// Lets the user pick a folder, or optionally an image file, and returns the pick as a
// tcBrowseResult. BrowseForFolder hands the owner's top-level window to RunFolderBrowser, which
// builds one of two dialogs by the BIF_BROWSEINCLUDEFILES flag and blocks in exec(). The mixed
// dialog stores its pick in accept(), so Chosen() is read only after exec() reports acceptance.
QStringList ImageNameFilters() {
    return {"CD images (*.iso *.cue *.bin *.img)", "All files (*)"};
}

tcFolderOrImageDialog::tcFolderOrImageDialog(QWidget* owner, const QString& title,
                                             const QString& folder)
    : QFileDialog(owner, title, folder) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(ImageNameFilters());
    setLabelText(QFileDialog::Accept, "&Choose");
}

void tcFolderOrImageDialog::accept() {
    const QStringList files = selectedFiles();
    const QString path = QDir::cleanPath(
        QFileInfo(files.isEmpty() ? directory().absolutePath() : files.front()).absoluteFilePath());
    const QFileInfo info(path);
    if (info.isDir() || (info.isFile() && cdimage::HasImageEnding(FromQString(path)))) {
        m_chosen = path;
        // QFileDialog::accept() in ExistingFile mode would open a selected folder instead of
        // returning it, so the base class is bypassed here.
        QDialog::accept();
        return;
    }
    if (!info.exists()) {
        QFileDialog::accept(); // says that the file is not there
    }
}

tcBrowseResult RunFolderBrowser(QWidget* owner, std::string_view title, UINT flags) {
    const bool includeFiles = (flags & BIF_BROWSEINCLUDEFILES) != 0;
    std::unique_ptr<QFileDialog> dialog;
    if (includeFiles) {
        dialog = std::make_unique<tcFolderOrImageDialog>(owner, ToQString(title), QDir::homePath());
    } else {
        dialog = std::make_unique<QFileDialog>(owner, ToQString(title), QDir::homePath());
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    }
    SetTransientParent(*dialog, owner);
    if (dialog->exec() != QDialog::Accepted) {
        return {};
    }
    QString chosen;
    if (includeFiles) {
        // The cast holds because the same flag made the dialog a tcFolderOrImageDialog above.
        chosen = static_cast<const tcFolderOrImageDialog&>(*dialog).Chosen();
    } else if (!dialog->selectedFiles().isEmpty()) {
        // Cleaning drops a trailing slash, which would leave fileName() below empty: "/mnt/cd/"
        // becomes "/mnt/cd", displayed as "cd".
        chosen = QDir::cleanPath(dialog->selectedFiles().front());
    }
    if (chosen.isEmpty()) {
        return {};
    }
    tcBrowseResult result;
    result.chosen = true;
    const QString name = QFileInfo(chosen).fileName();
    result.displayName = FromQString(name.isEmpty() ? chosen : name);
    result.hasPath = true;
    result.path = FromQString(chosen);
    return result;
}

} // namespace ui::qt

namespace ui {

tcBrowseResult tcQtBackend::BrowseForFolder(HWND owner, std::string_view title, UINT flags) {
    // Has to come first, as the call below returns only once the dialog has closed.
    ShowStale();
    return qt::RunFolderBrowser(qt::TopLevelOf(Widget(owner)), title, flags);
}

} // namespace ui
