// CWinApp and the UI thread's message queue over the backend.
#include "platform/ui/App.h"

namespace {

// Runs the application and passes window messages between callers and the backend, which holds the
// queue. AfxWinMain takes the registered object through InitInstance into Run, where PumpMessage
// fetches and dispatches messages until the quit request. The application object must therefore be
// constructed before AfxWinMain is called.
CWinApp* g_application = nullptr;

} // namespace

CWinApp::CWinApp() {
    g_application = this;
}

CWinApp::~CWinApp() {
    // A later application object may have taken the place; it must stay registered.
    if (g_application == this) {
        g_application = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

BOOL CWinApp::PumpMessage() {
    MSG msg;
    if (!::GetMessage(&msg, nullptr, 0, 0)) {
        return FALSE;
    }
    ::DispatchMessage(&msg);
    return TRUE;
}

BOOL CWinApp::OnCommand(UINT) {
    return FALSE;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return ui::LoadIconResource(static_cast<int>(id));
}

CWinApp* AfxGetApp() {
    return g_application;
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return -1;
    }
    if (!app->InitInstance()) {
        // Start-up may fail after the main window was made, so that window is destroyed before
        // ExitInstance.
        if (app->m_pMainWnd != nullptr) {
            app->m_pMainWnd->DestroyWindow();
        }
        return app->ExitInstance();
    }
    return app->Run();
}

BOOL AfxOleInit() {
    return TRUE;
}

void AfxEnableControlContainer(void*) {}

BOOL PeekMessage(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    return ui::GetBackend().PeekMessage(msg, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    MSG local;
    // Fetching into a local lets msg be null; the message is removed from the queue either way.
    bool notQuit = ui::GetBackend().GetMessage(local);
    if (msg != nullptr) {
        *msg = local;
    }
    return notQuit ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    // Messages without a window have no receiver, so they are dropped with result 0.
    if (msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    return ui::SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ui::GetBackend().PostMessage(MSG{hwnd, message, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    ui::GetBackend().PostMessage(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

void WaitForMessage(int milliseconds) {
    ui::GetBackend().WaitForMessage(milliseconds);
}
