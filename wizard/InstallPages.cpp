// The Installing page as host of the install sequence, and the Completed page.
#include "wizard/InstallPages.h"

#include "lib/XB_log.h"
#include "wizard/WizardTexts.h"

#include <string>

void CInstallingPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_FILE_CAPTION, fileCaption);
    DDX_Control(exchange, IDC_ALL_FILES_BAR, allFilesBar);
    DDX_Control(exchange, IDC_FILE_BAR, fileBar);
    DDX_Control(exchange, IDC_INSTALL_PATH_TEXT, installPathText);
}

namespace {

/// The Completed page's failure text: the install's words and where to find help.
std::string FailureText() {
    return std::string(INSTALL_FAILURE_TEXT) + PARAGRAPH_BREAK + SUPPORT_TEXT;
}

/// What the Completed page says after a run. A failed step keeps the installed files; the
/// page then only says that it failed.
std::string ClosingText(bool ok, const tcInstallRun& run, const InstallSettings& settings) {
    if (!ok && !run.cancelled && !run.cleanedUp) {
        return FailureText();
    }
    const std::string first = run.cancelled ? CANCELLED_TEXT : ok ? SUCCESS_TEXT : FailureText();
    return first + PARAGRAPH_BREAK + RunOutcomeDetails(run, settings);
}

} // namespace

bool CInstallingPage::EnterPage() {
    installPathText.SetWindowText(settings->installPath.c_str());
    ShowWindow(SW_SHOWNORMAL);
    tcInstallRun run;
    installing = true;
    const bool ok = RunInstall(*this, *settings, run);
    installing = false;
    settings->installFailed = !ok;
    closingText = ClosingText(ok, run, *settings);
    // A cancel, too, ends on the Completed page: it tells what was left on disk.
    OnNext();
    return false;
}

int CInstallingPage::OnProgress(CopyProgress* report) {
    if (report->fileBytesDone == 0) {
        allFilesBar.SetRange32(0, report->expectedFiles);
        allFilesBar.SetPos(report->filesFound);
        fileBar.SetRange32(0, ProgressBarUnits(report->fileSize, report->fileSize));
        const std::string caption =
            std::string("Copying ") + (report->fileName != nullptr ? report->fileName : "");
        fileCaption.SetWindowText(caption.c_str());
    }
    fileBar.SetPos(ProgressBarUnits(report->fileBytesDone, report->fileSize));
    lastProgress = *report;
    // The name belongs to the transfer and is only valid during the report.
    lastProgress.fileName = nullptr;
    if (PumpPendingMessages() < 0 || cancelRequested) {
        return -1;
    }
    return 0;
}

int CInstallingPage::PumpPendingMessages() {
    while (PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {
        CWinApp* app = AfxGetApp();
        MSG msg;
        const BOOL dispatched =
            app != nullptr ? app->PumpMessage()
                           : (GetMessage(&msg, nullptr, 0, 0) && (DispatchMessage(&msg), true));
        if (!dispatched) {
            return -1;
        }
    }
    return 0;
}

void CInstallingPage::WaitForMessage(int milliseconds) {
    ::WaitForMessage(milliseconds);
}

void CInstallingPage::SetStatusText(const char* text) {
    fileCaption.SetWindowText(text);
}

void CInstallingPage::ShowMessageBox(const char* text, const char* caption, win32::UINT style) {
    if (g_logFile.IsOpen()) {
        g_logFile.Printf("%s: %s", caption, text);
    }
    MessageBox(text, caption, style);
}

void CInstallingPage::OnCancel() {
    if (MessageBox(CANCEL_QUESTION, CANCEL_TITLE, MB_ICONWARNING | MB_YESNO) != IDNO) {
        cancelRequested = true;
    }
}

void CCompletedPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_TEXT, resultText);
}

bool CCompletedPage::EnterPage() {
    if (installing != nullptr && !installing->closingText.empty()) {
        resultText.SetWindowText(installing->closingText.c_str());
    } else {
        resultText.SetWindowText(settings->installFailed ? FailureText().c_str() : SUCCESS_TEXT);
    }
    return true;
}

void CCompletedPage::OnOK() {
    PostQuitMessage(0);
}

void CCompletedPage::OnCancel() {
    PostQuitMessage(0);
}
