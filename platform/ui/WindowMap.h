// The layer's map from window handles to the objects bound to them (internal to the layer).
#pragma once

#include "platform/ui/WinTypes.h"

class CWnd;

namespace ui {

/// The object bound to a handle (attached or temporary), or null.
CWnd* FindBoundWindow(HWND window);
/// Binds object to the handle, replacing a temporary object.
void BindWindow(HWND window, CWnd* object);
/// Forgets the handle: its binding and its temporary object.
void UnbindWindow(HWND window);
/// A temporary object for a handle nobody bound, living until the window is destroyed.
CWnd* TemporaryWindow(HWND window);

} // namespace ui
