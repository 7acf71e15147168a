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
    nextPage->ShowWindow(SW_SHOW);
    g_activePage = nextPage;
}

void CWizardPage::OnBack() {
    SavePage();
    if (prevPage == nullptr) {
        return;
    }
    ShowWindow(SW_HIDE);
    prevPage->ShowWindow(SW_SHOW);
    g_activePage = prevPage;
}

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
