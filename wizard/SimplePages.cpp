// The Start, Choose Options and Start Install pages.
#include "wizard/SimplePages.h"

#include "wizard/WizardTexts.h"

// Connects three pages' controls with the texts and settings they show. DoDataExchange binds the
// controls, EnterPage fills them when Next arrives, and SavePage takes the option boxes back into
// the shared settings when Next or Back leaves.
void CStartPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_TEXT, welcomeText);
}

BOOL CStartPage::OnInitDialog() {
    // Must come first: the base call runs DoDataExchange, and until then welcomeText has no window
    // to take the text.
    CWizardPage::OnInitDialog();
    welcomeText.SetWindowText(WELCOME_TEXT);
    return TRUE;
}

void CStartPage::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

// The high word holds the notification and the low word the control; Next and Back clicks fall
// through to the base class.
BOOL CStartPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_ABOUT) {
        OnAbout();
        return TRUE;
    }
    return CWizardPage::OnCommand(wParam, lParam);
}

void COptionsPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_RUN_SOUND_SETUP, soundSetupBox);
    DDX_Control(exchange, IDC_PLAY_WITHOUT_CD, playWithoutCdBox);
    DDX_Control(exchange, IDC_INSTALL_PATCH, patchBox);
    DDX_Control(exchange, IDC_DESKTOP_SHORTCUT, shortcutBox);
    DDX_Control(exchange, IDC_MODIFY_ZCFG, zcfgBox);
}

// Back shows a page without this call, so the boxes then simply keep the ticks they had.
bool COptionsPage::EnterPage() {
    soundSetupBox.SetCheck(settings->runSoundSetup ? 1 : 0);
    playWithoutCdBox.SetCheck(settings->playWithoutCd ? 1 : 0);
    patchBox.SetCheck(settings->installPatch ? 1 : 0);
    shortcutBox.SetCheck(settings->addDesktopShortcut ? 1 : 0);
    zcfgBox.SetCheck(settings->modifyZCfg ? 1 : 0);
    return true;
}

bool COptionsPage::SavePage() {
    // GetCheck gives 0, 1 or 2 (indeterminate), so comparing with 1 stores false for 2.
    settings->runSoundSetup = soundSetupBox.GetCheck() == 1;
    settings->playWithoutCd = playWithoutCdBox.GetCheck() == 1;
    settings->installPatch = patchBox.GetCheck() == 1;
    settings->addDesktopShortcut = shortcutBox.GetCheck() == 1;
    settings->modifyZCfg = zcfgBox.GetCheck() == 1;
    return true;
}

void CConfirmPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_INSTALL_PATH_TEXT, installPathText);
}

bool CConfirmPage::EnterPage() {
    // Read afresh at every arrival by Next, since the Select Paths page may have rewritten the
    // typed path, for example "/home/u/games" to its DOS name.
    installPathText.SetWindowText(settings->installPath.c_str());
    return true;
}
