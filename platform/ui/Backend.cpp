// The backend in use, the handle-to-object map, and synchronous message delivery.
#include "platform/ui/Backend.h"

#include "platform/system.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowMap.h"
#include "platform/ui/headless/HeadlessBackend.h"

namespace ui {

namespace {

tcUiBackend* g_backend = nullptr;

int BackendMessageBox(win32::HWND owner, win32::LPCSTR text, win32::LPCSTR caption,
                      win32::UINT type) {
    // A box without a caption is titled "Error", as the system titles it.
    return GetBackend().MessageBox(owner, text != nullptr ? text : "",
                                   caption != nullptr ? caption : "Error", type);
}

} // namespace

void SetBackend(tcUiBackend* backend) {
    g_backend = backend;
    win32::SetMessageBoxFunction(backend != nullptr ? BackendMessageBox : nullptr);
}

tcUiBackend& GetBackend() {
    return g_backend != nullptr ? *g_backend : HeadlessBackend();
}

bool HasBackend() {
    return g_backend != nullptr;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        return 0;
    }
    CWnd* object = FindBoundWindow(window);
    if (object == nullptr) {
        // Nobody handles this window: only the default processing runs.
        if (message == WM_DESTROY) {
            return 0;
        }
        CWnd plain;
        plain.m_hWnd = window;
        plain.m_current = MSG{window, message, wParam, lParam};
        LRESULT result = plain.CWnd::WindowProc(message, wParam, lParam);
        plain.m_hWnd = nullptr;
        return result;
    }
    MSG saved = object->m_current;
    object->m_current = MSG{window, message, wParam, lParam};
    LRESULT result = object->WindowProc(message, wParam, lParam);
    if (message == WM_DESTROY) {
        if (object->m_hWnd == window) {
            object->Detach(); // may free a temporary object: the last use of it
        }
        return result;
    }
    object->m_current = saved;
    return result;
}

bool QueryBackgroundColour(HWND dialog, HWND control, UINT kind, COLORREF& colour) {
    CDC dc(CWnd::FromHandle(control != nullptr ? control : dialog));
    LRESULT brush =
        SendMessage(dialog, WM_CTLCOLORMSGBOX + kind, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                    reinterpret_cast<LPARAM>(control != nullptr ? control : dialog));
    return GetBrushColour(reinterpret_cast<HBRUSH>(brush), colour);
}

} // namespace ui
