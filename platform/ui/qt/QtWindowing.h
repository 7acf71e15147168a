// How the Qt backend's top-level windows are framed and placed: flags, owner, centre.
#pragma once

#include "platform/ui/WinTypes.h"

#include <QRect>
#include <QWidget>

namespace ui::qt {

/// The flags of a template dialog's window: a fixed size and no maximise button; a title when
/// the style has WS_CAPTION, the system menu and close button with WS_SYSMENU, a minimise
/// button with WS_MINIMIZEBOX. An owned window is a Qt::Dialog, one without an owner a
/// Qt::Window.
Qt::WindowFlags DialogFlags(uint32_t style, bool owned);

/// The flags of a message box (its size is fixed by QMessageBox): title and close button, no
/// maximise button.
inline constexpr Qt::WindowFlags BOX_FLAGS = Qt::Dialog | Qt::CustomizeWindowHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint;

/// The top-level window of a widget; null for null.
QWidget* TopLevelOf(QWidget* widget);

/// Names the owner to the window system as the window's transient parent, so that a compositor
/// that places windows itself (Wayland) centres the window over it and keeps it above. Nothing
/// for a null owner. Creates the window's native window.
void SetTransientParent(QWidget& window, QWidget* owner);

/// Moves the window so that its frame (its size before it has one) is centred on area.
void CentreOn(QWidget& window, const QRect& area);

} // namespace ui::qt
