// The Installing page, which runs the installation, and the Completed page.
#pragma once

#include "engine/Install.h"
#include "engine/InstallSettings.h"
#include "wizard/WizardPage.h"

#include <string>

/// The Installing page (140). Entered by Next on the Start Install page, it runs the install
/// sequence as its host: two progress bars follow the transfer, messages are dispatched at
/// every report and while a started program runs, Cancel only sets a flag (which stops the
/// sequence and ends a running program). Afterwards it moves on to the Completed page itself,
/// with the words that page shows.
class CInstallingPage : public CWizardPage, public tcInstallHost {
public:
    CInstallingPage() : CWizardPage(IDD_INSTALLING) {}

    CopyProgress lastProgress;           ///< the newest report, copied whole
    InstallSettings* settings = nullptr; ///< the backdrop's record, borrowed
    bool cancelRequested = false;        ///< the user confirmed Cancel; never reset
    CStatic fileCaption;                 ///< static 1008: "Copying <file>" and status lines
    CProgressCtrl allFilesBar;           ///< bar 1005: files of the whole transfer
    CProgressCtrl fileBar;               ///< bar 1007: bytes of the current file
    CStatic installPathText;             ///< static 1001
    bool installing = false;             ///< the install sequence runs
    std::string closingText;             ///< the Completed page's text, once the sequence ended

    /// Shows the page and runs the installation, records installFailed and closingText (the
    /// outcome; after a cancel or a failed transfer what the cleanup removed, after a success
    /// where the game went and how to start it), then goes on with Next. Always false, so the
    /// Start Install page's Next shows nothing and keeps the active page.
    bool EnterPage() override;

    /// A report's first call for a file (fileBytesDone 0) sets bar 1005 to filesFound of
    /// expectedFiles, bar 1007's range to the file's size and the caption; every call moves
    /// bar 1007, keeps the report and dispatches the waiting messages. -1 stops the transfer
    /// (cancel confirmed or quit request met), 0 goes on.
    int OnProgress(CopyProgress* report) override;
    CopyProgress LastProgress() const override { return lastProgress; }
    bool IsCancelRequested() const override { return cancelRequested; }
    /// Dispatches messages while any is waiting. 0 when the queue is empty, -1 when the quit
    /// request was met (and consumed).
    int PumpPendingMessages() override;
    void WaitForMessage(int milliseconds) override;
    void SetStatusText(const char* text) override;
    void ShowMessageBox(const char* text, const char* caption, win32::UINT style) override;
    win32::HWND OwnerWindow() const override { return m_hWnd; }

    /// The cancel question; on any answer but No sets cancelRequested, nothing else.
    void OnCancel() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};

/// The Completed page (141): the outcome, and OK to end the program.
class CCompletedPage : public CWizardPage {
public:
    CCompletedPage() : CWizardPage(IDD_COMPLETED) {}

    InstallSettings* settings = nullptr;         ///< the backdrop's record, borrowed
    const CInstallingPage* installing = nullptr; ///< the page that ran the install, borrowed
    CStatic resultText;                          ///< static 1000

    /// Puts the Installing page's closing text into static 1000 (without one, the success or
    /// the failure text by installFailed); true.
    bool EnterPage() override;

    /// OK and Enter: the quit request, without a question.
    void OnOK() override;
    /// Escape and the close box: the quit request, without a question.
    void OnCancel() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};
