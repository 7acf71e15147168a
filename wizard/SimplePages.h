// The About box and the three simple pages: Start, Choose Options, Start Install.
#pragma once

#include "engine/InstallSettings.h"
#include "wizard/WizardPage.h"

/// The About box (template 100): the default OK and Cancel only.
class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};

/// The Start page (136): the welcome text and the About button.
class CStartPage : public CWizardPage {
public:
    CStartPage() : CWizardPage(IDD_START) {}

    CStatic welcomeText; ///< static 1000

    /// About (command 3): the About box, modally.
    void OnAbout();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    /// Puts the welcome text into static 1000.
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

/// The Choose Options page (137): five check boxes for the five options.
class COptionsPage : public CWizardPage {
public:
    COptionsPage() : CWizardPage(IDD_OPTIONS) {}

    InstallSettings* settings = nullptr; ///< the backdrop's record, borrowed

    CButton soundSetupBox;    ///< 1016 "Run Sound Setup"
    CButton playWithoutCdBox; ///< 1014 "Install to play without the CD"
    CButton patchBox;         ///< 1015 "Install the v2.13 patch"
    CButton shortcutBox;      ///< 1013 "Add shortcut to desktop"
    CButton zcfgBox;          ///< 1011 "Modify the Z.CFG file"

    /// Ticks each box from its flag; true.
    bool EnterPage() override;
    /// Sets each flag from its box (ticked: true, anything else: false); true.
    bool SavePage() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};

/// The Start Install page (139): shows the install path before the installation starts.
class CConfirmPage : public CWizardPage {
public:
    CConfirmPage() : CWizardPage(IDD_CONFIRM) {}

    InstallSettings* settings = nullptr; ///< the backdrop's record, borrowed
    CStatic installPathText;             ///< static 1001

    /// Puts the install path into static 1001; true.
    bool EnterPage() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};
