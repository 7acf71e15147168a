// The application object and the program's start into the wizard.
#include "wizard/InstallerApp.h"

#include "wizard/BackdropDlg.h"

#include <memory>

CInstallerApp theApp;

BOOL CInstallerApp::InitInstance() {
    AfxEnableControlContainer(nullptr);
    AfxOleInit();
    Enable3dControls();

    auto backdrop = std::make_unique<CBackdropDlg>(nullptr);
    m_pMainWnd = backdrop.get();
    backdrop->DoModal();
    backdrop.reset();
    return FALSE;
}

BOOL CInstallerApp::OnCommand(UINT id) {
    if (id == ID_HELP) {
        OnHelp();
        return TRUE;
    }
    return CWinApp::OnCommand(id);
}

int RunInstallerApp() {
    return AfxWinMain();
}
