// The application object and the program's start into the wizard.
#include "wizard/InstallerApp.h"

#include "wizard/BackdropDlg.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Makes sure a window system is present, then starts the wizard. RunInstallerApp settles the
// backend first, because AfxWinMain leads to InitInstance, which already opens windows.
// InitInstance keeps control inside the backdrop's DoModal until the wizard ends.
CInstallerApp theApp;

namespace {

// Static storage keeps the span handed out by ScriptControlNames valid for the whole run.
constexpr ui::tcScriptControlName SCRIPT_CONTROL_NAMES[] = {
    {"next", IDC_NEXT},
    {"back", IDC_BACK},
    {"about", IDC_ABOUT},
};

} // namespace

std::span<const ui::tcScriptControlName> ScriptControlNames() {
    return SCRIPT_CONTROL_NAMES;
}

BOOL CInstallerApp::InitInstance() {
    AfxEnableControlContainer(nullptr);
    AfxOleInit();
    Enable3dControls();

    auto backdrop = std::make_unique<CBackdropDlg>(nullptr);
    // Only borrowed: the unique_ptr stays the owner, and the pointer is set before DoModal so that
    // the main window is known while the pages run.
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
    if (!ui::HasBackend()) {
        // No window system was installed: the headless one, played by the script if there is one.
        const char* script = std::getenv(UI_SCRIPT_VARIABLE);
        // A variable that is set but empty passes this test and goes to the script loader.
        if (script == nullptr) {
            std::fprintf(stderr,
                         "hminstall: the wizard needs a display (DISPLAY or WAYLAND_DISPLAY; "
                         "xvfb-run gives one), or %s to play it headless; see --help for the "
                         "unattended installation.\n",
                         UI_SCRIPT_VARIABLE);
            return NO_WINDOW_SYSTEM_STATUS;
        }
        ui::tcHeadlessBackend& headless = ui::HeadlessBackend();
        std::string error;
        if (!ui::LoadHeadlessScript(headless, script, error, stderr, ScriptControlNames())) {
            std::fprintf(stderr, "hminstall: %s: unknown action \"%s\"\n", UI_SCRIPT_VARIABLE,
                         error.c_str());
            return NO_WINDOW_SYSTEM_STATUS;
        }
        // Installed only after the script has loaded, so a rejected script leaves no backend
        // behind.
        ui::SetBackend(&headless);
    }
    return AfxWinMain();
}
