// The Select Paths page: the CD search, the two path boxes, Browse and the checks on Next.
#include "wizard/PathsPage.h"

#include "engine/InstallPaths.h"
#include "lib/XB_File.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/Shell.h"
#include "platform/win32.h"
#include "winutil/WinUtil.h"
#include "wizard/WizardTexts.h"

#include <cstdio>
#include <string>

namespace {

/// Drives the CD search looks at, in order.
constexpr char FIRST_CD_LETTER = 'a';
constexpr char LAST_CD_LETTER = 'l';

/// The file at the root of the game CD that identifies it.
constexpr const char* CD_PROBE_FORMAT = "%c:\\install.scr";

/// A host path typed into a box ("/home/u/games") is stored by its DOS name, the way Browse
/// names the folders it returns: the checks and the install add DOS names with backslashes
/// below it, which a host path taken as it stands would not resolve. A path that has no DOS
/// name (too long) stays as typed and is refused by the checks.
void NameHostPathByItsDrive(std::string& path) {
    if (path.empty() || path[0] != '/') {
        return;
    }
    char dos[crt::MAX_PATH_BUFFER];
    if (drives::HostToDosPath(path.c_str(), dos, sizeof dos) == 0) {
        path = dos;
    }
}

/// A CD image file typed or chosen as the CD path, by its host name ("/home/u/game.iso") or by
/// the DOS name Browse gives it ("z:\home\u\game.iso"), or a link to one, becomes a CD drive
/// of its own, so that the checks and the install read it as the CD; one already mapped keeps
/// its letter. The path is then the image's host name, which names the drive's root. Anything
/// but a file is left to the checks (a link to a folder is a folder), and so is a file that is
/// no image (its name stays as it was).
void MapCdImage(std::string& path) {
    std::string host = path;
    if (path.empty() || (path[0] != '/' && drives::ResolveHostPath(path.c_str(), host) != 0)) {
        return;
    }
    if (win32::GetFileAttributesA(host.c_str()) == win32::INVALID_FILE_ATTRIBUTES ||
        IsDirectory(host.c_str())) {
        return;
    }
    // The drive's root is the image itself, a link followed.
    if (const char letter = drives::MapCdDrive(host.c_str()); letter != 0) {
        path = drives::Table().Find(letter)->root;
    }
}

/// Why the CD path cannot be read as a CD image when it names an image file or a link to one
/// (by its host or its DOS name): the image's own words, naming the host path. "" for a folder,
/// a drive and anything the image reader has nothing to say about.
std::string CdImageReason(const std::string& cdPath) {
    std::string path = cdPath;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    std::string host = path;
    if (path.empty() || (path[0] != '/' && drives::ResolveHostPath(path.c_str(), host) != 0)) {
        return {};
    }
    return drives::CdImageFault(host.c_str());
}

} // namespace

void CPathsPage::DoDataExchange(CDataExchange* exchange) {
    CWizardPage::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_INSTALL_PATH_EDIT, installPathEdit);
    DDX_Control(exchange, IDC_CD_PATH_EDIT, cdPathEdit);
}

bool CPathsPage::EnterPage() {
    if (!cdSearchDone) {
        SearchForCd();
    }
    cdPathEdit.SetWindowText(settings->cdPath.c_str());
    installPathEdit.SetWindowText(settings->installPath.c_str());
    return true;
}

bool CPathsPage::SearchForCd() {
    ShowWindow(SW_SHOWNORMAL);
    cdPathEdit.SetWindowText("Searching for the Halvenmoor CD...");
    for (char letter = FIRST_CD_LETTER; letter <= LAST_CD_LETTER; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (win32::GetDriveTypeA(root) != win32::DRIVE_CDROM) {
            continue;
        }
        char probe[16];
        std::snprintf(probe, sizeof probe, CD_PROBE_FORMAT, letter);
        if (FileExists(probe)) {
            settings->cdPath = root;
            break;
        }
    }
    cdSearchDone = true;
    return true;
}

bool CPathsPage::SavePage() {
    cdPathEdit.GetWindowText(settings->cdPath);
    installPathEdit.GetWindowText(settings->installPath);
    // The texts are checked as typed: naming a host path by its drive would turn a backslash into
    // a separator and hide what was wrong. A refused text is stored as typed.
    const std::string installRefusal =
        installpaths::CheckGivenInstallPath(INSTALL_PATH_SUBJECT, settings->installPath);
    const std::string cdRefusal = installpaths::CheckCharacters(CD_PATH_SUBJECT, settings->cdPath);
    if (installRefusal.empty()) {
        NameHostPathByItsDrive(settings->installPath);
    }
    if (cdRefusal.empty()) {
        MapCdImage(settings->cdPath);
        NameHostPathByItsDrive(settings->cdPath);
    }
    typedPathRefusal_ = installRefusal.empty() ? cdRefusal : installRefusal;
    TerminatePath(settings->cdPath);
    TerminatePath(settings->installPath);
    return true;
}

bool CPathsPage::ValidatePage() {
    if (!typedPathRefusal_.empty()) {
        return Refuse(typedPathRefusal_);
    }
    const std::string saved = settings->installPath;
    if (const std::string reason =
            installpaths::NameForTheGame(INSTALL_PATH_SUBJECT, settings->installPath);
        !reason.empty()) {
        return Refuse(reason);
    }
    if (settings->installPath != saved) {
        installPathEdit.SetWindowText(settings->installPath.c_str()); // the name the game uses
    }
    if (const std::string reason = installpaths::CheckInstallDepth(
            INSTALL_PATH_SUBJECT, settings->cdPath, settings->installPath);
        !reason.empty()) {
        return Refuse(reason);
    }
    const auto askToCreate = [this](const std::string& question) {
        return MessageBox(question.c_str(), "Create Path", MB_ICONQUESTION | MB_YESNO) != IDNO;
    };
    switch (installpaths::PrepareInstallFolder(settings->installPath, askToCreate)) {
    case installpaths::tcFolderOutcome::READY:
        break;
    case installpaths::tcFolderOutcome::DECLINED:
        return false;
    case installpaths::tcFolderOutcome::FAILED:
        return Refuse(installpaths::CREATE_FOLDER_FAILED_TEXT);
    }
    if (!installpaths::HoldsGameArchive(settings->cdPath)) {
        // An image that cannot be read says why on the next line, as the system's reason does
        // in the other boxes.
        std::string text = installpaths::CD_PATH_INVALID_TEXT;
        if (const std::string reason = CdImageReason(settings->cdPath); !reason.empty()) {
            text += "\n\r" + reason;
        }
        return Refuse(text);
    }
    return true;
}

bool CPathsPage::Refuse(const std::string& reason) {
    MessageBox(reason.c_str(), "Error", MB_ICONWARNING);
    return false;
}

void CPathsPage::OnBrowseCd() {
    // The CD may be an image file as well as a folder or a drive.
    if (BrowseForFolder(settings->cdPath, m_hWnd, "Select CD Path", BIF_BROWSEINCLUDEFILES)) {
        EnterPage();
    }
}

void CPathsPage::OnBrowseInstall() {
    if (BrowseForFolder(settings->installPath, m_hWnd, "Select Install Path")) {
        EnterPage();
    }
}

BOOL CPathsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_BROWSE_CD:
            OnBrowseCd();
            return TRUE;
        case IDC_BROWSE_INSTALL:
            OnBrowseInstall();
            return TRUE;
        default:
            break;
        }
    }
    return CWizardPage::OnCommand(wParam, lParam);
}
