// The install sequence: one transfer of the game's files, the totals check, the optional steps.
#include "engine/Install.h"

#include "config/HMZCfg.h"
#include "engine/GameLayout.h"
#include "engine/HostNames.h"
#include "engine/PackedArchive.h"
#include "lib/WinShell.h"
#include "lib/XB_Err.h"
#include "lib/XB_File.h"
#include "lib/xb_str.h"
#include "platform/crt.h"
#include "platform/dosrun.h"
#include "platform/drives.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr const char* LINK_NAME = "Halvenmoor";
constexpr const char* LINK_DESCRIPTION = "KOV: Halvenmoor";
constexpr const char* LINK_ICON = "halven.ico";

constexpr const char* TOTALS_WARNING_FORMAT =
    "Possible bad or incomplete game source CD/directory. Incorrect number of files or bytes "
    "found!\n\r\n\r          Expected %d MB, Copied %d MB\n\r          Expected %d Files, Found %d "
    "Files\n\r\n\rIf you experience problems running the game, you may need to install again or "
    "copy files manually.";

/// Composes root and below into buffer; false, with the path recorded, when it does not fit.
bool ComposeTransferPath(char (&buffer)[TRANSFER_PATH_BUFFER], const char* root,
                         const char* below) {
    const int length = std::snprintf(buffer, sizeof buffer, "%s%s", root, below);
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
        TOTALS_WARNING_FORMAT, static_cast<int>(totals.expectedBytes / BYTES_PER_MEGABYTE),
        static_cast<int>(totals.bytesCopied / BYTES_PER_MEGABYTE), totals.expectedFiles,
        totals.filesFound);
    host.ShowMessageBox(text.c_str(), "Installation Warning", win32::MB_ICONWARNING);
}

/// Starts program in the install directory, which becomes the current directory for it.
std::intptr_t StartInInstallDirectory(const InstallSettings& settings, const std::string& program) {
    crt::chdir(settings.installPath.c_str()); // a failure shows when the program cannot start
    return RunProgram(program.c_str());
}

constexpr const char* TIME_LIMIT_VARIABLE = "HMINSTALL_DOS_TIMEOUT";
constexpr const char* RUNNER_VARIABLE = "HMINSTALL_DOSBOX";
constexpr int TERMINATED_EXIT_CODE = 1;
constexpr std::uint64_t BLOCK_BYTES = 4096;

/// How an optional step ended, for the sequence to know whether it may go on.
enum class tcStepEnd { DONE, FAILED, STOPPED };

/// A box text with the operating system's reason for the last failure on its next line.
std::string WithSystemReason(const char* text, int error) {
    return std::string(text) + "\n\r" + GetSystemErrorText(error);
}

/// Starts one of the game's programs and waits for it; the boxes of a start that failed and
/// of a program that ran past the time limit.
tcStepEnd RunGameProgram(tcInstallHost& host, const InstallSettings& settings,
                         const std::string& program, const char* cannotStartText,
                         win32::DWORD& exitCode) {
    const std::intptr_t process = StartInInstallDirectory(settings, program);
    if (process == -1) {
        const int error = errno;
        host.ShowMessageBox(WithSystemReason(cannotStartText, error).c_str(), "File Error",
                            win32::MB_ICONWARNING);
        return tcStepEnd::FAILED;
    }
    const int limit = ProgramTimeLimitSeconds();
    switch (WaitForProgram(host, process, exitCode, limit)) {
    case tcProgramEnd::ENDED:
        return tcStepEnd::DONE;
    case tcProgramEnd::TIMED_OUT: {
        const std::string text = FormatToString(
            "%s ran for more than %d seconds without a display and was ended: nobody can see or "
            "answer it. Run the installation where a display is available, or allow more time "
            "with %s=SECONDS.",
            program.c_str(), limit, TIME_LIMIT_VARIABLE);
        host.ShowMessageBox(text.c_str(), "Program Error", win32::MB_ICONWARNING);
        return tcStepEnd::FAILED;
    }
    case tcProgramEnd::CANCELLED:
    case tcProgramEnd::QUIT:
        break;
    }
    return tcStepEnd::STOPPED;
}

tcStepEnd RunSoundSetup(tcInstallHost& host, const InstallSettings& settings) {
    host.SetStatusText("Running Halvenmoor Sound Setup...");
    win32::DWORD exitCode = 0;
    const tcStepEnd end = RunGameProgram(host, settings, settings.installPath + SOUND_SETUP_PROGRAM,
                                         "Error attempting to run setup!", exitCode);
    if (end != tcStepEnd::DONE) {
        return end;
    }
    // The sound setup's own exit code says nothing about the installation.
    host.SetStatusText("Finished Halvenmoor Sound Setup...");
    return tcStepEnd::DONE;
}

tcStepEnd RunPatch(tcInstallHost& host, const InstallSettings& settings) {
    host.SetStatusText("Installing Patch v2.13...");
    const std::string source = settings.startDir + PATCH_PROGRAM;
    const std::string installed = settings.installPath + PATCH_PROGRAM;
    if (win32::CopyFileA(source.c_str(), installed.c_str(), win32::FALSE) == win32::FALSE) {
        const int error = errno;
        host.ShowMessageBox(
            WithSystemReason("Error copying the patch to the game directory!", error).c_str(),
            "Copy Error", win32::MB_ICONWARNING);
        return tcStepEnd::FAILED;
    }
    win32::DWORD exitCode = 0;
    const tcStepEnd end =
        RunGameProgram(host, settings, installed, "Error attempting to run the patch!", exitCode);
    if (end != tcStepEnd::DONE) {
        return end;
    }
    if (exitCode != PATCH_SUCCESS_CODE) {
        host.ShowMessageBox("The Halvenmoor patch returned an error code.\n\rThe patch may not "
                            "have installed correctly!",
                            "Patch Error", win32::MB_ICONWARNING);
        return tcStepEnd::FAILED;
    }
    host.SetStatusText("Finished installing Patch v2.13...");
    return tcStepEnd::DONE;
}

std::uint64_t RoundToBlocks(std::uint64_t bytes) {
    return (bytes + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
}

/// Sizes of the plain files of one folder, by lower-case name.
std::vector<std::pair<std::string, std::uint64_t>> FileSizes(const std::string& folder) {
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    crt::finddata_t entry;
    const std::string pattern = folder + "*.*";
    const std::intptr_t search = crt::findfirst(pattern.c_str(), &entry);
    if (search == -1) {
        return sizes;
    }
    do {
        if ((entry.attrib & crt::A_SUBDIR) == 0) {
            sizes.emplace_back(AsciiLowerCase(entry.name), entry.size);
        }
    } while (crt::findnext(search, &entry) == 0);
    crt::findclose(search);
    return sizes;
}

/// Bytes that writing files of the given names and sizes adds to folder, whose files of the
/// same names (any case) are replaced.
std::uint64_t GrowthOf(const std::vector<std::pair<std::string, std::uint64_t>>& files,
                       const std::string& folder) {
    const auto existing = FileSizes(folder);
    std::uint64_t growth = 0;
    for (const auto& [name, size] : files) {
        std::uint64_t replaced = 0;
        for (const auto& [oldName, oldSize] : existing) {
            if (oldName == name) {
                replaced = RoundToBlocks(oldSize);
            }
        }
        const std::uint64_t written = RoundToBlocks(size);
        growth += written > replaced ? written - replaced : 0;
    }
    return growth;
}

/// The names and sizes of the archive's two entries; empty when the archive cannot be read
/// (the transfer reports that itself).
std::vector<std::pair<std::string, std::uint64_t>> ArchiveEntries(const InstallSettings& settings) {
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    const std::string archive = settings.cdPath + CD_ARCHIVE;
    std::FILE* file = crt::fopen(archive.c_str(), "rb");
    if (file == nullptr) {
        return entries;
    }
    PackedHeader header;
    PackedEntry table[PACKED_ENTRY_COUNT];
    if (ReadArchiveHeader(file, &header) && ReadEntryTable(file, table, header)) {
        for (const PackedEntry& entry : table) {
            entries.emplace_back(AsciiLowerCase(entry.name),
                                 entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0);
        }
    }
    std::fclose(file);
    return entries;
}

/// Megabytes of 1000000 bytes with one decimal, as the console shows them.
std::string Megabytes(std::uint64_t bytes) {
    return FormatToString("%.1f MB", static_cast<double>(bytes) / BYTES_PER_MEGABYTE);
}

/// Removes what the run created and says so in run.
void CleanUp(const InstallSettings& settings, tcInstallRun& run) {
    // The programs ran in the install directory, which is still the current one; Windows
    // removes no folder that is a process's current directory.
    crt::chdir(settings.startDir.c_str());
    const tcCleanupReport report = run.before.RemoveCreated();
    run.cleanedUp = true;
    run.cleanupText = DescribeCleanup(report, settings.installPath, run.before.RootHostPath());
}

/// The end of a run that must leave nothing of itself behind.
bool StopRun(const InstallSettings& settings, tcInstallRun& run, bool cancelled) {
    run.cancelled = cancelled;
    CleanUp(settings, run);
    return false;
}

} // namespace

void tcInstallHost::WaitForMessage(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool InstallGameFiles(const char* sourceRoot, const char* installRoot, ProgressCallback callback,
                      void* context) {
    BeginTransfer(callback, context, GAME_EXPECTED_FILES, GAME_EXPECTED_BYTES);
    bool result = true;
    for (const tcCopiedDirectory& pair : COPIED_DIRECTORIES) {
        result = CopyDirectoryFiles(sourceRoot, installRoot, pair.source, pair.destination);
        if (!result) {
            break;
        }
    }
    if (result) {
        char archivePath[TRANSFER_PATH_BUFFER];
        char outputDir[TRANSFER_PATH_BUFFER];
        result = ComposeTransferPath(archivePath, sourceRoot, CD_ARCHIVE) &&
                 ComposeTransferPath(outputDir, installRoot, INSTALLED_DATA_FOLDER) &&
                 ExtractPackedArchive(archivePath, outputDir, OnExtractProgress, 0);
    }
    EndTransfer();
    return result;
}

int InstallProgressCallback(CopyProgress* report, void* context) {
    return static_cast<tcInstallHost*>(context)->OnProgress(report);
}

bool RunInstall(tcInstallHost& host, const InstallSettings& settings, tcInstallRun& run) {
    if (!run.before.IsTaken()) {
        run.before.Take(settings.installPath, settings.cdPath);
        for (const std::string& file : ShortcutFiles()) {
            run.before.WatchFile(file);
        }
    }
    if (const tcProgramStepProblem problem = CheckProgramSteps(settings);
        problem != tcProgramStepProblem::NONE) {
        host.ShowMessageBox(ProgramStepProblemText(problem).c_str(), "Installation Error",
                            win32::MB_OK);
        return StopRun(settings, run, false);
    }
    if (std::string message; !CheckFreeSpace(settings, message)) {
        host.ShowMessageBox(message.c_str(), "Installation Error", win32::MB_OK);
        return StopRun(settings, run, false);
    }

    bool result = InstallGameFiles(settings.cdPath.c_str(), settings.installPath.c_str(),
                                   InstallProgressCallback, &host);
    // Asked first, so a cancel confirmed at the very last report still counts as one.
    if (host.IsCancelRequested()) {
        return StopRun(settings, run, true);
    }
    if (!result) {
        host.ShowMessageBox(g_errorRegistry.GetLastErrorText(), "Installation Error", win32::MB_OK);
        return StopRun(settings, run, false);
    }
    WarnAboutTotals(host);

    // Every chosen step runs, whatever the earlier ones answered, until a cancel stops the run.
    const auto step = [&](bool chosen, auto&& run_step) {
        if (!chosen || host.IsCancelRequested()) {
            return true;
        }
        const tcStepEnd end = run_step();
        result = end == tcStepEnd::DONE && result;
        return end != tcStepEnd::STOPPED && !host.IsCancelRequested();
    };
    const bool goOn =
        step(settings.runSoundSetup, [&] { return RunSoundSetup(host, settings); }) &&
        step(settings.modifyZCfg,
             [&] { return UpdateZCfg(host, settings) ? tcStepEnd::DONE : tcStepEnd::FAILED; }) &&
        step(settings.addDesktopShortcut,
             [&] {
                 return CreateDesktopShortcut(host, settings) ? tcStepEnd::DONE : tcStepEnd::FAILED;
             }) &&
        step(settings.installPatch, [&] { return RunPatch(host, settings); });
    if (!goOn || host.IsCancelRequested()) {
        return StopRun(settings, run, true);
    }
    return result;
}

bool RunInstall(tcInstallHost& host, const InstallSettings& settings) {
    tcInstallRun run;
    return RunInstall(host, settings, run);
}

int ProgramTimeLimitSeconds() {
    if (dosrun::HasDisplay()) {
        return 0;
    }
    const char* given = std::getenv(TIME_LIMIT_VARIABLE);
    if (given != nullptr && *given != '\0') {
        char* end = nullptr;
        const long seconds = std::strtol(given, &end, 10);
        if (*end == '\0' && seconds > 0 && seconds <= 86400) {
            return static_cast<int>(seconds);
        }
    }
    return DEFAULT_PROGRAM_TIME_LIMIT;
}

tcProgramEnd WaitForProgram(tcInstallHost& host, std::intptr_t process, win32::DWORD& exitCode,
                            int timeLimitSeconds) {
    // The handle is the process starter's number, carried in the platform's handle type.
    win32::HANDLE handle = reinterpret_cast<win32::HANDLE>(process);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    const auto end = [&host, handle](tcProgramEnd why) {
        if (why == tcProgramEnd::CANCELLED) {
            // Ending DOSBox may take a moment; the user learns at once that the cancel came.
            host.SetStatusText(CANCELLING_TEXT);
        }
        win32::TerminateProcess(handle, TERMINATED_EXIT_CODE);
        return why;
    };
    for (;;) {
        // A cancel comes first: a program that ended at the same moment counts as cancelled.
        if (host.IsCancelRequested()) {
            return end(tcProgramEnd::CANCELLED);
        }
        win32::DWORD code = 0;
        if (win32::GetExitCodeProcess(handle, &code) != win32::FALSE &&
            code != win32::STILL_ACTIVE) {
            exitCode = code;
            return tcProgramEnd::ENDED;
        }
        if (host.PumpPendingMessages() < 0) {
            return end(host.IsCancelRequested() ? tcProgramEnd::CANCELLED : tcProgramEnd::QUIT);
        }
        if (host.IsCancelRequested()) {
            return end(tcProgramEnd::CANCELLED);
        }
        if (timeLimitSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            return end(tcProgramEnd::TIMED_OUT);
        }
        host.WaitForMessage(PROGRAM_POLL_MILLISECONDS);
    }
}

bool IsDosProgram(const std::string& path) {
    std::FILE* file = crt::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char magic[2] = {};
    const bool dos = std::fread(magic, 1, sizeof magic, file) == sizeof magic && magic[0] == 'M' &&
                     magic[1] == 'Z';
    std::fclose(file);
    return dos;
}

tcProgramStepProblem CheckProgramSteps(const InstallSettings& settings) {
    const bool dosSetup = settings.runSoundSetup &&
                          IsDosProgram(settings.cdPath + CD_GAME_FOLDER + SOUND_SETUP_PROGRAM);
    const bool dosPatch = settings.installPatch && IsDosProgram(settings.startDir + PATCH_PROGRAM);
    if ((dosSetup || dosPatch) && dosrun::FindRunner().empty()) {
        return tcProgramStepProblem::NO_DOSBOX;
    }
    if ((dosSetup || dosPatch) && dosrun::HasDisplay() && !dosrun::HasX11Display()) {
        return tcProgramStepProblem::DOSBOX_NEEDS_X11;
    }
    if (dosSetup && !dosrun::HasDisplay()) {
        return tcProgramStepProblem::SOUND_SETUP_NEEDS_DISPLAY;
    }
    return tcProgramStepProblem::NONE;
}

std::string DosboxNotFoundReason() {
    const char* named = std::getenv(RUNNER_VARIABLE);
    if (named != nullptr && *named != '\0') {
        return FormatToString("%s names '%s', which is not an executable program", RUNNER_VARIABLE,
                              named);
    }
    return "there is no dosbox on PATH";
}

std::string ProgramStepProblemText(tcProgramStepProblem problem) {
    switch (problem) {
    case tcProgramStepProblem::SOUND_SETUP_NEEDS_DISPLAY:
        return "The sound setup needs a display (DISPLAY or WAYLAND_DISPLAY): without one it runs "
               "unseen and waits for a key for ever.\n\rInstall without the sound setup, or "
               "where a display is available.";
    case tcProgramStepProblem::NO_DOSBOX:
        return "The sound setup and the v2.13 patch are DOS programs and run in DOSBox, which was "
               "not found: " +
               DosboxNotFoundReason() + ".\n\rInstall DOSBox (" + dosrun::InstallAdvice() +
               "), name another build with HMINSTALL_DOSBOX, or install without those steps.";
    case tcProgramStepProblem::DOSBOX_NEEDS_X11:
        return "The sound setup and the v2.13 patch are DOS programs and run in DOSBox, which "
               "needs X11: this desktop is Wayland only (WAYLAND_DISPLAY without DISPLAY), where "
               "DOSBox cannot open its window.\n\rTurn on XWayland (Debian package xwayland), "
               "log in to an X11 session, or install without those steps.";
    case tcProgramStepProblem::NONE:
        break;
    }
    return "";
}

std::uint64_t BytesToInstall(const InstallSettings& settings) {
    std::uint64_t bytes = 0;
    for (const tcCopiedDirectory& pair : COPIED_DIRECTORIES) {
        bytes += GrowthOf(FileSizes(settings.cdPath + pair.source),
                          settings.installPath + pair.destination);
    }
    bytes += GrowthOf(ArchiveEntries(settings), settings.installPath + INSTALLED_DATA_FOLDER);
    if (settings.installPatch) {
        auto patch = FileSizes(settings.startDir);
        std::erase_if(patch, [](const auto& file) { return file.first != PATCH_PROGRAM; });
        bytes += GrowthOf(patch, settings.installPath);
    }
    return bytes;
}

bool CheckFreeSpace(const InstallSettings& settings, std::string& message) {
    win32::ULARGE_INTEGER available{};
    if (win32::GetDiskFreeSpaceExA(settings.installPath.c_str(), &available, nullptr, nullptr) ==
        win32::FALSE) {
        return true; // the copy itself reports a full disk
    }
    const std::uint64_t needed = BytesToInstall(settings);
    if (needed <= available.QuadPart) {
        return true;
    }
    message = FormatToString("There is not enough free space for Halvenmoor in %s: the "
                             "installation needs %s (%llu bytes), and %s (%llu bytes) are free."
                             "\n\rFree some space there or choose another install directory.",
                             WithHostPath(settings.installPath).c_str(), Megabytes(needed).c_str(),
                             static_cast<unsigned long long>(needed),
                             Megabytes(available.QuadPart).c_str(),
                             static_cast<unsigned long long>(available.QuadPart));
    return false;
}

namespace {

/// The menu folder's host path ($XDG_DATA_HOME/applications); the shortcut step creates it, so
/// it is named even before it exists.
std::string MenuFolder() {
    char menu[win32::MAX_PATH] = {};
    if (win32::SHGetSpecialFolderPathA(nullptr, menu, win32::CSIDL_PROGRAMS, win32::FALSE) !=
        win32::FALSE) {
        return menu;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/applications";
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) + "/.local/share/applications"
                                             : std::string();
}

/// Sizes of the theme folders the menu entry's icon may be converted into.
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

std::vector<tcLauncherFile> LauncherFiles() {
    std::vector<tcLauncherFile> files;
    const std::string menu = MenuFolder();
    if (!menu.empty()) {
        // The folder's own separator: a Windows folder takes its link after a backslash.
        const char* separator = menu.find('\\') != std::string::npos ? "\\" : "/";
        files.push_back({menu + separator + LINK_NAME + win32::LINK_FILE_EXTENSION, true});
    }
    char desktop[win32::MAX_PATH] = {};
    if (win32::SHGetSpecialFolderPathA(nullptr, desktop, win32::CSIDL_DESKTOP, win32::FALSE) !=
        win32::FALSE) {
        files.push_back(
            {std::string(desktop) + "\\" + LINK_NAME + win32::LINK_FILE_EXTENSION, false});
    }
    return files;
}

std::vector<std::string> ShortcutFiles() {
    std::vector<std::string> files;
    for (const tcLauncherFile& launcher : LauncherFiles()) {
        files.push_back(launcher.path);
    }
    // A freedesktop menu entry brings its icon into the hicolor theme beside the menu folder
    // ($XDG_DATA_HOME/icons beside $XDG_DATA_HOME/applications); a Windows link has none. The
    // folder may be a DOS path (a backslash before its last name) or a host path.
    if (std::string_view(win32::LINK_FILE_EXTENSION) != ".desktop") {
        return files;
    }
    const std::string menu = MenuFolder();
    const std::size_t last = menu.find_last_of("/\\");
    if (last != std::string::npos) {
        const char separator = menu[last];
        const std::string icon = AsciiLowerCase(LINK_NAME);
        for (const int size : ICON_SIZES) {
            files.push_back(FormatToString(
                "%s%cicons%chicolor%c%dx%d%capps%c%s.png", menu.substr(0, last).c_str(), separator,
                separator, separator, size, size, separator, separator, icon.c_str()));
        }
    }
    return files;
}

std::string DescribeInstalledGame(const InstallSettings& settings) {
    std::string text = "Halvenmoor is installed in " + WithHostPath(settings.installPath) + ".";
    std::vector<std::string> ways;
    for (const tcLauncherFile& launcher : LauncherFiles()) {
        if (!FileExists(launcher.path.c_str())) {
            continue;
        }
        std::string host = HostPathOf(launcher.path);
        host = host.empty() ? launcher.path : host;
        ways.push_back(launcher.menuEntry
                           ? "the menu entry " + std::string(LINK_NAME) + " (" + host + ")"
                           : "the launcher " + host);
    }
    if (ways.empty()) {
        return text + FormatToString(" Start it with %s in that folder, in DOSBox.",
                                     settings.playWithoutCd ? "moor.exe z.cfg" : "halven.exe");
    }
    text += " Start it from " + ways.front();
    for (std::size_t i = 1; i < ways.size(); ++i) {
        text += " or from " + ways[i];
    }
    return text + ".";
}

std::string RunOutcomeDetails(const tcInstallRun& run, const InstallSettings& settings) {
    return run.cleanedUp ? run.cleanupText : DescribeInstalledGame(settings);
}

bool LaunchSoundSetup(tcInstallHost& host, const InstallSettings& settings) {
    return RunSoundSetup(host, settings) == tcStepEnd::DONE;
}

bool UpdateZCfg(tcInstallHost& host, const InstallSettings& settings) {
    const std::string path = settings.installPath + ZCFG_FILE;
    // The box adds the store's reason. The reasons of Read and Write name the file; that of a
    // refused key does not, so the path goes before it.
    const auto fail = [&host, &path](const char* failure, bool namePath) {
        const std::string reason = namePath
                                       ? "'" + path + "': " + g_errorRegistry.GetLastErrorText()
                                       : std::string(g_errorRegistry.GetLastErrorText());
        const std::string text = std::string(failure) + "\n\r" + reason;
        host.ShowMessageBox(text.c_str(), "File Error", win32::MB_OK);
        return false;
    };
    tcZCfgFile store;
    if (!store.Read(path.c_str(), true)) {
        return fail("Failed to read or create the Z.CFG file!", false);
    }
    const std::string installedData = settings.installPath + INSTALLED_DATA_FOLDER;
    const std::string cdData =
        settings.playWithoutCd ? installedData : settings.cdPath + CD_DATA_FOLDER;
    // A key the store cannot take (it is full, or the path could break its line) fails the step
    // before anything is written: a Z.CFG without its paths would not start the game.
    if (!store.Set("CheatMode", "1") || !store.Set("pathCD", cdData.c_str()) ||
        !store.Set("path", installedData.c_str())) {
        return fail("Failed to save the Z.CFG file!", true);
    }
    if (!store.Write(path.c_str())) {
        return fail("Failed to save the Z.CFG file!", false);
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
    const bool hasMenu =
        win32::SHGetSpecialFolderPathA(host.OwnerWindow(), menu, win32::CSIDL_PROGRAMS,
                                       win32::TRUE) != win32::FALSE;
    char desktop[win32::MAX_PATH] = {};
    const bool hasDesktop =
        win32::SHGetSpecialFolderPathA(host.OwnerWindow(), desktop, win32::CSIDL_DESKTOP,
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
    return RunPatch(host, settings) == tcStepEnd::DONE;
}
