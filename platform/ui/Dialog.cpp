// CDialog: dialogs from templates, the modal loop, and the data exchange with member controls.
#include "platform/ui/Dialog.h"

#include "platform/ui/App.h"

namespace {

// Modal loops running now, outermost first counted as 1.
int g_modalDepth = 0;

} // namespace

// Runs dialogs on top of the backend, from template to window to result. CreateFromTemplate makes
// the window, WM_INITDIALOG then leads through OnInitDialog and UpdateData to DoDataExchange,
// where DDX_Control can bind member objects to controls. DoModal goes on to dispatch messages
// until EndDialog sets m_endRequested, and then destroys the window, while Create returns with the
// dialog still hidden. Button clicks come back through OnCommand to OnOK and OnCancel, which end
// the dialog.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    if (exchange == nullptr || exchange->m_pDlgWnd == nullptr || control.m_hWnd != nullptr) {
        return;
    }
    HWND item = ui::GetBackend().GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id);
    if (item != nullptr) {
        control.SubclassWindow(item);
    }
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), m_templateId(templateId) {}

bool CDialog::CreateFromTemplate(CWnd* parent) {
    const DialogTemplate* dialog = FindDialogTemplate(static_cast<int>(m_templateId));
    if (dialog == nullptr) {
        return false;
    }
    // A parent that has no window yet counts as no owner.
    HWND window =
        ui::GetBackend().CreateDialogWindow(*dialog, parent != nullptr ? parent->m_hWnd : nullptr);
    if (window == nullptr) {
        return false;
    }
    // Set only once the window exists, so a failed creation leaves m_template as it was.
    m_template = dialog;
    AttachOwned(window);
    return true;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd != nullptr) {
        return FALSE;
    }
    m_templateId = templateId;
    // A null parent keeps the one given to the constructor; another parent replaces it for later
    // calls as well.
    if (parent != nullptr) {
        m_pParentWnd = parent;
    }
    if (!CreateFromTemplate(m_pParentWnd)) {
        return FALSE;
    }
    if (SendMessage(WM_INITDIALOG) != FALSE) {
        GotoDlgCtrl(GetInitialFocus());
    }
    return TRUE;
}

intptr_t CDialog::DoModal() {
    if (m_hWnd != nullptr || !CreateFromTemplate(m_pParentWnd)) {
        return -1;
    }
    m_inModalLoop = true;
    // These are reset before WM_INITDIALOG because OnInitDialog may already call EndDialog. Then
    // the dialog is never shown, the loop is skipped and the result given there is returned.
    m_endRequested = false;
    m_modalResult = -1;
    if (SendMessage(WM_INITDIALOG) != FALSE) {
        GotoDlgCtrl(GetInitialFocus());
    }
    if (!m_endRequested) {
        ShowWindow(SW_SHOW);
    }
    ++g_modalDepth;
    while (!m_endRequested) {
        MSG msg;
        if (!::GetMessage(&msg, nullptr, 0, 0)) {
            // The quit request has been taken off the queue, so an inner loop posts it again for
            // the loop around it. With two loops running, the inner one sees depth 2 and reposts;
            // the outer one sees depth 1 and consumes it.
            if (g_modalDepth > 1) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            }
            m_modalResult = -1;
            break;
        }
        ::DispatchMessage(&msg);
    }
    --g_modalDepth;
    m_inModalLoop = false;
    DestroyWindow();
    return m_modalResult;
}

void CDialog::EndDialog(int result) {
    m_modalResult = result;
    // A second call before the loop ends replaces the result but posts no further wake-up message.
    if (m_inModalLoop && !m_endRequested) {
        m_endRequested = true;
        // Wakes a loop that waits for input, as when the end comes from outside a handler.
        PostMessage(WM_NULL);
    }
    // Only hides the window; a modal dialog is destroyed by DoModal once its loop has ended.
    ShowWindow(SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

CWnd* CDialog::GetInitialFocus() const {
    if (m_template == nullptr || m_hWnd == nullptr) {
        return nullptr;
    }
    ui::tcUiBackend& backend = ui::GetBackend();
    CWnd* defaultButton = nullptr;
    for (const ControlTemplate& control : m_template->controls) {
        // Controls may share this identifier, and GetDlgItem would answer the first of them rather
        // than the one meant here.
        if (control.id == IDC_STATIC) {
            continue;
        }
        const HWND item = backend.GetDlgItem(m_hWnd, control.id);
        if (item == nullptr) {
            continue;
        }
        // An edit box returns at once, even when a default button was met earlier in the template;
        // the button is only remembered in case no edit box follows.
        if (control.kind == ControlKind::Edit && (backend.GetStyle(item) & WS_TABSTOP) != 0) {
            return CWnd::FromHandle(item);
        }
        if (control.kind == ControlKind::PushButton && defaultButton == nullptr &&
            (backend.GetStyle(item) & BS_DEFPUSHBUTTON) != 0) {
            defaultButton = CWnd::FromHandle(item);
        }
    }
    return defaultButton;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (m_hWnd == nullptr) {
        return;
    }
    ui::GetBackend().SetFocus(control != nullptr && control->m_hWnd != nullptr ? control->m_hWnd
                                                                               : m_hWnd);
}

void CDialog::RestoreFocus(HWND hadFocus) {
    const HWND cancel = ui::GetBackend().GetDlgItem(m_hWnd, IDCANCEL);
    if (hadFocus == nullptr || hadFocus == cancel) {
        GotoDlgCtrl(GetInitialFocus());
        return;
    }
    CWnd::RestoreFocus(hadFocus);
}

ui::tcFontSpec CDialog::GetWindowFont() const {
    if (m_template == nullptr) {
        return {};
    }
    // The template gives whole points and the font wants tenths, so 8 points become 80.
    return {std::string(m_template->fontFace), m_template->fontPoints * 10};
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    // An override that uses bound member controls must call this first, since the binding happens
    // in this exchange.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    // Notifications other than a click are left unhandled, even when they carry the identifier
    // IDOK or IDCANCEL.
    if (HIWORD(wParam) != BN_CLICKED) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default: {
        CWinApp* app = AfxGetApp();
        return app != nullptr && app->OnCommand(LOWORD(wParam)) ? TRUE : FALSE;
    }
    }
}

void CDialog::OnClose() {
    // The dialog manager turns the close box into Cancel.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(IDCANCEL), BN_CLICKED), 0);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The answer of OnInitDialog goes back as the message result, by which Create and DoModal
    // decide whether to set the initial focus.
    if (message == WM_INITDIALOG) {
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
