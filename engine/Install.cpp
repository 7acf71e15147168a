// The install sequence: one transfer of the game's files, the totals check, the optional steps.
#include "engine/Install.h"

#include "config/HMZCfg.h"
#include "engine/PackedArchive.h"
#include "lib/WinShell.h"
#include "lib/XB_Err.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

/// One directory of the transfer: below the CD root, and below the install root.
struct tcTransferPair {
    const char* source;
    const char* destination;
};

constexpr tcTransferPair TRANSFER_PAIRS[] = {
    {"halven\\", ""},
    {"halven\\vault2\\", "vault2\\"},
    {"halven\\vault2\\books\\", "vault2\\books\\"},
    {"halven\\vault2\\maps\\", "vault2\\maps\\"},
    {"data\\", "data\\"},
};

constexpr const char* ARCHIVE_FORMAT = "%shalven\\vault2\\packed.dat";
constexpr const char* ARCHIVE_OUTPUT_FORMAT = "%svault2\\";

constexpr const char* SOUND_SETUP_PROGRAM = "setup.exe";
constexpr const char* PATCH_PROGRAM = "hal213.exe";
constexpr const char* ZCFG_FILE = "z.cfg";
constexpr const char* LINK_NAME = "Halvenmoor";
constexpr const char* LINK_DESCRIPTION = "KOV: Halvenmoor";
constexpr const char* LINK_ICON = "halven.ico";

constexpr int BYTES_PER_MEGABYTE = 1000000;

constexpr const char* TOTALS_WARNING_FORMAT =
    "Possible bad or incomplete game source CD/directory. Incorrect number of files or bytes "
    "found!\n\r\n\r          Expected %d MB, Copied %d MB\n\r          Expected %d Files, Found %d "
    "Files\n\r\n\rIf you experience problems running the game, you may need to install again or "
    "copy files manually.";

/// Composes format with root into buffer; false, with the path recorded, when it does not fit.
bool ComposeTransferPath(char (&buffer)[TRANSFER_PATH_BUFFER], const char* format,
                         const char* root) {
    const int length = std::snprintf(buffer, sizeof buffer, format, root);
    if (length >= 0 && length < TRANSFER_PATH_BUFFER) {
        return true;
    }
    buffer[0] = '\0';
    ReportTransferError("The path below '%.100s' is longer than %d characters!", root,
                        TRANSFER_PATH_BUFFER - 1);
    return false;
}

bool IsOutOfTolerance(const CopyProgress& totals) {
    const long long fileDifference =
        std::llabs(static_cast<long long>(totals.expectedFiles) - totals.filesFound);
    const long long byteDifference =
        std::llabs(static_cast<long long>(totals.expectedBytes) - totals.bytesCopied);
    return fileDifference > TOTALS_FILES_TOLERANCE || byteDifference > TOTALS_BYTES_TOLERANCE;
}

void WarnAboutTotals(tcInstallHost& host) {
    const CopyProgress totals = host.LastProgress();
    if (!IsOutOfTolerance(totals)) {
        return;
    }
    const std::string text = FormatToString(
        TOTALS_WARNING_FORMAT, totals.expectedBytes / BYTES_PER_MEGABYTE,
        totals.bytesCopied / BYTES_PER_MEGABYTE, totals.expectedFiles, totals.filesFound);
    host.ShowMessageBox(text.c_str(), "Installation Warning", win32::MB_ICONWARNING);
}

/// Starts program in the install directory, which becomes the current directory for it.
std::intptr_t StartInInstallDirectory(const InstallSettings& settings, const std::string& program) {
    crt::chdir(settings.installPath.c_str()); // a failure shows when the program cannot start
    return RunProgram(program.c_str());
}

} // namespace

void tcInstallHost::WaitForMessage(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool InstallGameFiles(const char* sourceRoot, const char* installRoot, ProgressCallback callback,
                      void* context) {
    BeginTransfer(callback, context, GAME_EXPECTED_FILES, GAME_EXPECTED_BYTES);
    bool result = true;
    for (const tcTransferPair& pair : TRANSFER_PAIRS) {
        result = CopyDirectoryFiles(sourceRoot, installRoot, pair.source, pair.destination);
        if (!result) {
            break;
        }
    }
    if (result) {
        char archivePath[TRANSFER_PATH_BUFFER];
        char outputDir[TRANSFER_PATH_BUFFER];
        result = ComposeTransferPath(archivePath, ARCHIVE_FORMAT, sourceRoot) &&
                 ComposeTransferPath(outputDir, ARCHIVE_OUTPUT_FORMAT, installRoot) &&
                 ExtractPackedArchive(archivePath, outputDir, OnExtractProgress, 0);
    }
    EndTransfer();
    return result;
}

int InstallProgressCallback(CopyProgress* report, void* context) {
    return static_cast<tcInstallHost*>(context)->OnProgress(report);
}

bool RunInstall(tcInstallHost& host, const InstallSettings& settings) {
    bool result = InstallGameFiles(settings.cdPath.c_str(), settings.installPath.c_str(),
                                   InstallProgressCallback, &host);
    // Asked first, so a cancel confirmed at the very last report still counts as one.
    if (host.IsCancelRequested()) {
        return false;
    }
    if (!result) {
        host.ShowMessageBox(g_errorRegistry.GetLastErrorText(), "Installation Error", win32::MB_OK);
        return false;
    }
    WarnAboutTotals(host);

    // Every chosen step runs, whatever the earlier ones answered.
    if (settings.runSoundSetup) {
        result = LaunchSoundSetup(host, settings) && result;
    }
    if (settings.modifyZCfg) {
        result = UpdateZCfg(host, settings) && result;
    }
    if (settings.addDesktopShortcut) {
        result = CreateDesktopShortcut(host, settings) && result;
    }
    if (settings.installPatch) {
        result = ApplyPatch(host, settings) && result;
    }
    return result;
}

bool WaitForProgram(tcInstallHost& host, std::intptr_t process, win32::DWORD& exitCode) {
    // The handle is the process starter's number, carried in the platform's handle type.
    win32::HANDLE handle = reinterpret_cast<win32::HANDLE>(process);
    for (;;) {
        win32::DWORD code = 0;
        if (win32::GetExitCodeProcess(handle, &code) != win32::FALSE &&
            code != win32::STILL_ACTIVE) {
            exitCode = code;
            return true;
        }
        if (host.PumpPendingMessages() < 0) {
            return false;
        }
        host.WaitForMessage(PROGRAM_POLL_MILLISECONDS);
    }
}

bool LaunchSoundSetup(tcInstallHost& host, const InstallSettings& settings) {
    host.SetStatusText("Running Halvenmoor Sound Setup...");
    const std::intptr_t process =
        StartInInstallDirectory(settings, settings.installPath + SOUND_SETUP_PROGRAM);
    if (process == -1) {
        host.ShowMessageBox("Error attempting to run setup!", "File Error", win32::MB_ICONWARNING);
        return false;
    }
    win32::DWORD exitCode = 0;
    if (!WaitForProgram(host, process, exitCode)) {
        return false;
    }
    // The sound setup's own exit code says nothing about the installation.
    host.SetStatusText("Finished Halvenmoor Sound Setup...");
    return true;
}

bool UpdateZCfg(tcInstallHost& host, const InstallSettings& settings) {
    const std::string path = settings.installPath + ZCFG_FILE;
    tcZCfgFile store;
    if (!store.Read(path.c_str(), true)) {
        host.ShowMessageBox("Failed to read or create the Z.CFG file!", "File Error", win32::MB_OK);
        return false;
    }
    const std::string installedData = FormatToString("%svault2\\", settings.installPath.c_str());
    const std::string cdData = settings.playWithoutCd
                                   ? installedData
                                   : FormatToString("%shalven\\vault2\\", settings.cdPath.c_str());
    store.Set("CheatMode", "1");
    store.Set("pathCD", cdData.c_str());
    store.Set("path", installedData.c_str());
    if (!store.Write(path.c_str())) {
        host.ShowMessageBox("Failed to save the Z.CFG file!", "File Error", win32::MB_OK);
        return false;
    }
    return true;
}

bool CreateDesktopShortcut(tcInstallHost& host, const InstallSettings& settings) {
    const std::string icon = settings.installPath + LINK_ICON;
    const char* installPath = settings.installPath.c_str();
    const std::string target = settings.playWithoutCd ? FormatToString("%smoor.exe", installPath)
                                                      : FormatToString("%shalven.exe", installPath);
    const char* arguments = settings.playWithoutCd ? ZCFG_FILE : nullptr;
    // Saves the link in one folder; a box naming what went wrong when it cannot be saved.
    const auto saveIn = [&](const char* folder, const char* failure) {
        const std::string linkFile = std::string(folder) + "\\" + LINK_NAME;
        if (CreateShortcut(target.c_str(), installPath, arguments, icon.c_str(), linkFile.c_str(),
                           LINK_DESCRIPTION)) {
            return true;
        }
        const int error = errno;
        const char* reason = GetSystemErrorText(error);
        if (error == EINVAL) {
            reason = "A folder name holds a character that a launcher or DOSBox cannot carry (a "
                     "control character, or a double quote in a folder DOSBox mounts).";
        } else if (error == EILSEQ) {
            reason = "A folder name is not UTF-8 text, which launchers must be.";
        }
        const std::string text = std::string(failure) + "\n\r" + reason;
        host.ShowMessageBox(text.c_str(), "Shortcut Error", win32::MB_OK);
        return false;
    };
    // The menu entry is how a desktop without a desktop folder starts the game; its folder is
    // made when missing. The desktop launcher goes where a desktop folder is.
    char menu[win32::MAX_PATH] = {};
    const bool hasMenu = win32::SHGetSpecialFolderPathA(host.OwnerWindow(), menu,
                                                        win32::CSIDL_PROGRAMS,
                                                        win32::TRUE) != win32::FALSE;
    char desktop[win32::MAX_PATH] = {};
    const bool hasDesktop = win32::SHGetSpecialFolderPathA(host.OwnerWindow(), desktop,
                                                           win32::CSIDL_DESKTOP,
                                                           win32::FALSE) != win32::FALSE;
    if (!hasMenu && !hasDesktop) {
        host.ShowMessageBox("Failed to find the desktop path!", "File Error", win32::MB_OK);
        return false;
    }
    bool result = true;
    if (hasMenu) {
        result = saveIn(menu, "Failed to create the menu entry!");
    }
    if (hasDesktop) {
        result = saveIn(desktop, "Failed to create the desktop shortcut!") && result;
    }
    return result;
}

bool ApplyPatch(tcInstallHost& host, const InstallSettings& settings) {
    host.SetStatusText("Installing Patch v2.13...");
    const std::string source = settings.startDir + PATCH_PROGRAM;
    const std::string installed = settings.installPath + PATCH_PROGRAM;
    if (win32::CopyFileA(source.c_str(), installed.c_str(), win32::FALSE) == win32::FALSE) {
        host.ShowMessageBox("Error copying the patch to the game directory!", "Copy Error",
                            win32::MB_ICONWARNING);
        return false;
    }
    const std::intptr_t process = StartInInstallDirectory(settings, installed);
    if (process == -1) {
        host.ShowMessageBox("Error attempting to run the patch!", "File Error",
                            win32::MB_ICONWARNING);
        return false;
    }
    win32::DWORD exitCode = 0;
    if (!WaitForProgram(host, process, exitCode)) {
        return false;
    }
    if (exitCode != PATCH_SUCCESS_CODE) {
        host.ShowMessageBox("The Halvenmoor patch returned an error code.\n\rThe patch may not "
                            "have installed correctly!",
                            "Patch Error", win32::MB_ICONWARNING);
        return false;
    }
    host.SetStatusText("Finished installing Patch v2.13...");
    return true;
}
