// The installer's application object: it runs the backdrop and ends.
#pragma once

#include "platform/ui/Ui.h"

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

/// Runs the wizard on the window layer's current backend; answers the exit code (0).
int RunInstallerApp();
