// Next, Back and Cancel for every page, and the active-page pointer.
#include "wizard/WizardPage.h"

#include "wizard/WizardTexts.h"

CWizardPage* g_activePage = nullptr;

CWizardPage::CWizardPage(UINT templateId) : CDialog(templateId, nullptr) {}

bool CWizardPage::EnterPage() {
    return true;
}

bool CWizardPage::SavePage() {
    return true;
}

bool CWizardPage::ValidatePage() {
    return true;
}

void CWizardPage::OnNext() {
    SavePage();
    if (!ValidatePage() || nextPage == nullptr) {
        return;
    }
    ShowWindow(SW_HIDE);
    if (!nextPage->EnterPage()) {
        return;
    }
    nextPage->ShowPage();
    g_activePage = nextPage;
}

void CWizardPage::OnBack() {
    SavePage();
    if (prevPage == nullptr) {
        return;
    }
    ShowWindow(SW_HIDE);
    prevPage->ShowPage();
    g_activePage = prevPage;
}

void CWizardPage::ShowPage() {
    // A page comes back with the focus where it starts, not on the Back or Next button that
    // was clicked when it was left.
    GotoDlgCtrl(GetInitialFocus());
    ShowWindow(SW_SHOW);
}

void CWizardPage::OnOK() {}

void CWizardPage::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
}

BOOL CWizardPage::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

void CWizardPage::OnCancel() {
    if (MessageBox(CANCEL_QUESTION, CANCEL_TITLE, MB_ICONWARNING | MB_YESNO) == IDNO) {
        return;
    }
    CDialog::OnCancel();
    PostQuitMessage(0);
}

BOOL CWizardPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_NEXT:
            OnNext();
            return TRUE;
        case IDC_BACK:
            OnBack();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}
