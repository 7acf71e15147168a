// The Select Paths page: where the game comes from and where it goes.
#pragma once

#include "engine/InstallSettings.h"
#include "wizard/WizardPage.h"

#include <string>

/// The Select Paths page (138). The first time Next reaches it, it looks for the game CD among
/// the CD drives a: to l:; Next goes on only when the install directory exists (created on
/// request) and the CD path holds the game's packed archive.
class CPathsPage : public CWizardPage {
public:
    CPathsPage() : CWizardPage(IDD_PATHS) {}

    InstallSettings* settings = nullptr; ///< the backdrop's record, borrowed
    bool cdSearchDone = false;           ///< the CD search has run (whatever it found)
    CEdit installPathEdit;               ///< edit 1003
    CEdit cdPathEdit;                    ///< edit 1009

    /// Runs the CD search the first time, then fills both boxes from the settings; true.
    bool EnterPage() override;
    /// Reads both boxes into the settings, a host path ("/home/u/games") by its DOS name as
    /// Browse names it, and ends each path with one backslash; true. The texts are checked as
    /// typed (installpaths::CheckNotEmpty for the install box, CheckCharacters for both), and a
    /// refused text is stored as typed for ValidatePage to refuse.
    bool SavePage() override;
    /// Refuses Next, each time with a message box and before anything is created, for a box text
    /// SavePage refused, an install path the game cannot reach (installpaths::NameForTheGame,
    /// which may give the folder a drive letter of its own and show that name in the box) or an
    /// install whose deepest path is too long (installpaths::CheckPathLengths). Then refuses it
    /// until the install directory exists (offering to create it) and the CD path holds
    /// "halven\vault2\packed.dat".
    bool ValidatePage() override;

    /// Shows the page with a searching text in the CD box, then sets cdPath to the root of the
    /// first CD drive from a: to l: whose root holds install.scr; cdPath keeps its value when
    /// none does. Sets cdSearchDone; true.
    bool SearchForCd();

    /// Browse for the CD path (command 1013); a chosen folder refills both boxes.
    void OnBrowseCd();
    /// Browse for the install path (command 1014); a chosen folder refills both boxes.
    void OnBrowseInstall();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    /// Shows reason in the page's error box; false.
    bool Refuse(const std::string& reason);

    std::string typedPathRefusal_; ///< why SavePage refused a box text, or empty
};
