// The Qt backend's folder browser, which can also take a CD image file.
#pragma once

#include "platform/ui/Backend.h"

#include <QFileDialog>
#include <QString>
#include <QWidget>

#include <string_view>

namespace ui::qt {

/// The name filters of a browser that takes CD image files: the images first, then all files.
QStringList ImageNameFilters();

/// A file dialog that chooses a folder or a CD image file (a name ending as HasImageEnding
/// says): accepting takes the selected folder or image, or, with nothing selected, the folder
/// shown. Another existing file is not taken (the dialog stays open); a name that does not exist
/// gets QFileDialog's own answer. Widgets of Qt's own, never the desktop's dialog, so that the
/// choice is the one made here.
class tcFolderOrImageDialog : public QFileDialog {
public:
    tcFolderOrImageDialog(QWidget* owner, const QString& title, const QString& folder);
    /// The folder or image taken, cleaned and absolute; empty until one is.
    const QString& Chosen() const { return m_chosen; }
    void accept() override;

private:
    QString m_chosen;
};

/// Runs a modal browser over owner's window (null: none), titled title, starting in the home
/// folder, and answers the folder chosen, or with BIF_BROWSEINCLUDEFILES in flags the folder or
/// CD image file (tcFolderOrImageDialog): its cleaned absolute host path and, as display name,
/// its last name (the whole path for the root). Cancelled: chosen is false.
tcBrowseResult RunFolderBrowser(QWidget* owner, std::string_view title, UINT flags);

} // namespace ui::qt
