// The Qt backend's modal message box.
#pragma once

#include "platform/ui/WinTypes.h"

#include <QWidget>

#include <string_view>

namespace ui::qt {

/// Runs a modal message box over owner's window (null: none) until it is answered, and answers
/// the button: IDOK, IDYES, IDNO or IDCANCEL. The MB_ buttons and icon of type are shown; the
/// first button (OK or Yes) is the default. Escape and the close box answer Cancel, or No for
/// MB_YESNO, or OK for MB_OK. The box is application modal, of a fixed size, and names owner as
/// its transient parent. Who gets the keyboard afterwards is the caller's to decide.
int RunMessageBox(QWidget* owner, std::string_view text, std::string_view caption, UINT type);

} // namespace ui::qt
