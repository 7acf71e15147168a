// The application object and the UI thread's message queue.
#pragma once

#include "platform/ui/Window.h"

/// The standard Help command.
inline constexpr UINT ID_HELP = 0xE146;

/// The one application object. Its constructor makes it the application that AfxGetApp
/// answers; AfxWinMain runs it.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    /// Start-up; FALSE ends the program without a message loop. The default answers TRUE.
    virtual BOOL InitInstance();
    /// Clean-up at the end; answers the program's exit code (0).
    virtual int ExitInstance();
    /// The application's own message loop, entered when InitInstance answers TRUE; ends on the
    /// quit request and answers ExitInstance().
    virtual int Run();
    /// Retrieves one message, waiting for it when none is queued, and dispatches it. FALSE when
    /// it was the quit request, which is consumed and not dispatched.
    virtual BOOL PumpMessage();
    /// Commands that no window handled (ID_HELP and the like). FALSE: not handled.
    virtual BOOL OnCommand(UINT id);
    /// The Help command: there is no help file, so nothing happens.
    void OnHelp() {}
    /// TRUE; the look of the controls is the backend's.
    BOOL Enable3dControls() { return TRUE; }
    /// The icon resource, or null when there is none.
    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr; ///< the main window, borrowed
};

/// The application object, or null before one is built.
CWinApp* AfxGetApp();

/// Runs the application object: InitInstance, then Run when it answered TRUE, else
/// ExitInstance. Answers the exit code; -1 without an application object.
int AfxWinMain();

/// Nothing to initialise on this host (the shell link needs no component system); TRUE.
BOOL AfxOleInit();
/// There are no control containers; does nothing.
void AfxEnableControlContainer(void* manager = nullptr);

/// Whether a message is waiting (hwnd and the filters are not used); copies it when msg is not
/// null and removes it with PM_REMOVE. Never waits.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
/// Removes the next message, waiting for one. FALSE for the quit request.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
/// Delivers a retrieved message to its window; answers the handler's result.
LRESULT DispatchMessage(const MSG* msg);
/// Appends a message to the queue.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Queues the quit request that ends the running modal loop (or a pump that meets it).
void PostQuitMessage(int exitCode);
/// Returns when a message is waiting or after milliseconds, whichever is first. A loop that
/// polls something besides the queue calls it so as not to keep a processor busy.
void WaitForMessage(int milliseconds);
