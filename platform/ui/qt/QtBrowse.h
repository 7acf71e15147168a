// The Qt backend's folder browser.
#pragma once

#include "platform/ui/Backend.h"

#include <QWidget>

#include <string_view>

namespace ui::qt {

/// Runs a modal folder browser over owner's window (null: none), titled title, starting in the
/// home folder, and answers the folder chosen: its cleaned absolute host path and, as display
/// name, its last name (the whole path for the root). Cancelled: chosen is false.
tcBrowseResult RunFolderBrowser(QWidget* owner, std::string_view title, UINT flags);

} // namespace ui::qt
