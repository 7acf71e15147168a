// The installer's application object: it runs the backdrop and ends.
#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/headless/HeadlessScript.h"

#include <span>

/// The application. Start-up runs the backdrop modally; there is no message loop of its own.
class CInstallerApp : public CWinApp {
public:
    /// Initialises the control container, the component system and the 3D look, runs the
    /// backdrop as the main window until a quit request ends it, destroys it, and answers
    /// FALSE so that the program ends.
    BOOL InitInstance() override;
    /// Help (ID_HELP) goes to CWinApp::OnHelp.
    BOOL OnCommand(UINT id) override;
};

/// The one application object, built before start-up and destroyed at exit.
extern CInstallerApp theApp;

/// Environment variable with a headless user's script (see ui::LoadHeadlessScript).
inline constexpr const char* UI_SCRIPT_VARIABLE = "HMINSTALL_UI_SCRIPT";

/// The names a script gives the wizard's buttons besides ok and cancel: next, back, about.
std::span<const ui::tcScriptControlName> ScriptControlNames();

/// Exit status when the wizard cannot be shown: no window system and no usable script.
inline constexpr int NO_WINDOW_SYSTEM_STATUS = 2;

/// Runs the wizard and answers the exit code (0). With no backend installed, the headless
/// backend plays the script in HMINSTALL_UI_SCRIPT, its boxes traced on standard error; without
/// that variable, or with an action it does not know, nothing runs: a message on standard
/// error and NO_WINDOW_SYSTEM_STATUS.
int RunInstallerApp();
