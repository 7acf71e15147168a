// hminstall: the setup wizard (no arguments) or the unattended installation from the command line.
#include "app/ConsoleHost.h"

#include "engine/GameLayout.h"
#include "engine/Install.h"
#include "engine/InstallPaths.h"
#include "engine/InstallSettings.h"
#include "lib/XB_Err.h"
#include "lib/XB_File.h"
#include "lib/XB_log.h"
#include "platform/crt.h"
#include "platform/dosrun.h"
#include "platform/drives.h"
#include "platform/self.h"
#include "wizard/InstallerApp.h"
#ifdef HM_WITH_WIN32_UI
#include "platform/ui/win32/Win32Backend.h"
#endif
#ifdef HM_WITH_QT
#include "platform/ui/qt/QtBackend.h"
#endif

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef HM_VERSION
#define HM_VERSION "0.0.0"
#endif

namespace {

constexpr int EXIT_INSTALLED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;
constexpr int EXIT_TERMINATED = 143;

/// What the command line asked for.
struct tcRequest {
    std::string cd;
    std::string dest = DEFAULT_INSTALL_PATH;
    std::string log;
    std::string dosbox;
    bool noSoundSetup = false;
    bool noZCfg = false;
    bool noShortcut = false;
    bool noPatch = false;
    bool playWithoutCd = false;
};

void BuildCommandLine(CLI::App& app, tcRequest& request) {
    app.description("Installs Halvenmoor from its CD so that it runs without the CD. Without "
                    "arguments it starts the setup wizard; with arguments it installs unattended, "
                    "showing progress and messages on standard error. Exit status: 0 installed, "
                    "1 failed, 2 bad usage or a requirement missing (found before anything is "
                    "copied), 130 cancelled (Ctrl-C, SIGHUP), 143 cancelled by SIGTERM.");
    app.add_option("--cd", request.cd,
                   "the game CD: a DOS path such as d:\\, or a host directory, which is then "
                   "mapped as the first free CD drive letter")
        ->option_text("TEXT REQUIRED"); // required, but checked after parsing: see main
    app.add_option("--dest", request.dest,
                   "the install directory, a DOS path or an absolute host path; created when "
                   "missing (default c:\\halven\\)");
    app.add_flag("--no-sound-setup", request.noSoundSetup, "do not run the game's sound setup");
    app.add_flag("--no-zcfg", request.noZCfg, "leave Z.CFG alone");
    app.add_flag("--no-shortcut", request.noShortcut, "put no launcher on the desktop");
    app.add_flag("--no-patch", request.noPatch,
                 "do not install the v2.13 patch (hal213.exe in the current directory)");
    app.add_flag("--play-without-cd", request.playWithoutCd,
                 "let the game use the installed data instead of the CD");
    app.add_option("--log", request.log, "write the program log to this file");
    app.add_option("--dosbox", request.dosbox,
                   "the DOSBox program that runs the game's DOS programs (sound setup, patch) "
                   "and that the launcher starts (default: HMINSTALL_DOSBOX, else dosbox on "
                   "PATH)")
        ->option_text("PATH");
    app.set_version_flag("--version", std::string("hminstall ") + HM_VERSION);
    app.footer("Drive letters map to host directories: c: is the home directory, CD mounts take "
               "d: on, and HMINSTALL_DRIVE_<L>=DIR[:cdrom] maps any letter. Progress is redrawn "
               "in place on a terminal; HMINSTALL_PLAIN_PROGRESS=1 asks for plain lines, =0 for "
               "redrawing. The patch hal213.exe is taken from the current directory.");
}

/// The CD path the game will see: a DOS path from its drive's root, or a host directory mapped as
/// a CD drive.
bool ResolveCdPath(const std::string& given, std::string& cdPath) {
    if (const std::string reason = installpaths::CheckCharacters("--cd", given); !reason.empty()) {
        std::fprintf(stderr, "hminstall: %s\n", reason.c_str());
        return false;
    }
    if (installpaths::HasDriveLetter(given)) {
        const std::string reason = installpaths::QualifyDosPath("--cd", given, cdPath);
        if (!reason.empty()) {
            std::fprintf(stderr, "hminstall: %s\n", reason.c_str());
        }
        return reason.empty();
    }
    const char letter = drives::MapCdDrive(given.c_str());
    if (const std::string fault = drives::CdImageFault(given.c_str());
        letter == 0 && !fault.empty()) {
        std::fprintf(stderr, "hminstall: --cd: %s\n", fault.c_str());
        return false;
    }
    if (letter == 0) {
        std::fprintf(stderr,
                     "hminstall: --cd '%s' is neither a DOS path nor a host directory or CD "
                     "image file that can be mapped as a CD drive (it must exist, and a letter "
                     "from d: to y: must be free)\n",
                     given.c_str());
        return false;
    }
    cdPath = std::string(1, letter) + ":\\";
    return true;
}

/// The install path in the DOS form the game reaches it by: a host path is named by its drive,
/// and a folder outside every drive DOSBox mounts gets a letter of its own.
bool ResolveInstallPath(const std::string& given, std::string& installPath) {
    std::string path = given;
    std::string reason = installpaths::CheckGivenInstallPath("--dest", given);
    if (reason.empty()) {
        reason = installpaths::NameForTheGame("--dest", path);
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "hminstall: %s\n", reason.c_str());
        return false;
    }
    installPath = path;
    return true;
}

/// What a DOS path's drive stands for on this machine, for messages: "; d: is /media/cd".
std::string DriveNote(const std::string& dosPath) {
    if (!installpaths::HasDriveLetter(dosPath)) {
        return "";
    }
    const std::string drive = dosPath.substr(0, 2);
    const drives::tcDrive* mapped = drives::Table().Find(dosPath[0]);
    if (mapped == nullptr) {
        return "; " + drive + " is not mapped";
    }
    // A drive set to an image file that cannot be read says why.
    const std::string fault = drives::CdImageFault(mapped->root.c_str());
    return "; " + drive + " is " + mapped->root + (fault.empty() ? "" : " (" + fault + ")");
}

/// The Paths page's checks, unattended: the CD must hold the archive, every path the install
/// reads and creates must fit, and the install directory must exist or be created. The CD and
/// the lengths are checked first so that a wrong --cd or a too deep --dest creates nothing.
int ValidatePaths(InstallSettings& settings) {
    TerminatePath(settings.cdPath);
    TerminatePath(settings.installPath);
    if (!installpaths::HoldsGameArchive(settings.cdPath)) {
        std::fprintf(stderr, "hminstall: %s (no %s%s%s)\n", installpaths::CD_PATH_INVALID_TEXT,
                     settings.cdPath.c_str(), CD_ARCHIVE, DriveNote(settings.cdPath).c_str());
        return EXIT_USAGE;
    }
    if (const std::string reason =
            installpaths::CheckInstallDepth("--dest", settings.cdPath, settings.installPath);
        !reason.empty()) {
        std::fprintf(stderr, "hminstall: %s\n", reason.c_str());
        return EXIT_USAGE;
    }
    // Unattended, a missing install directory is created without a question.
    if (installpaths::PrepareInstallFolder(settings.installPath, nullptr) !=
        installpaths::tcFolderOutcome::READY) {
        std::fprintf(stderr, "hminstall: %s (%s: %s)\n", installpaths::CREATE_FOLDER_FAILED_TEXT,
                     settings.installPath.c_str(), g_errorRegistry.GetLastErrorText());
        return EXIT_FAILED;
    }
    return EXIT_INSTALLED;
}

/// True when standard error is shown on a terminal, so that progress can be redrawn in place.
/// HMINSTALL_PLAIN_PROGRESS=1 asks for plain lines, =0 for redrawing whatever the stream is.
bool ErrorStreamIsTerminal() {
    if (const char* plain = std::getenv("HMINSTALL_PLAIN_PROGRESS"); plain && *plain)
        return std::strcmp(plain, "0") == 0;
    const char* term = std::getenv("TERM");
    return crt::isatty(2) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

/// A text of the install sequence as console lines: its "\n\r" breaks as newlines.
std::string ConsoleText(const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c != '\r') {
            lines += c;
        }
    }
    return lines;
}

/// The DOSBox program given by --dosbox, checked before anything else happens.
bool ChooseDosbox(const std::string& given) {
    if (given.empty()) {
        return true;
    }
    dosrun::SetRunner(given);
    if (dosrun::FindRunner().empty()) {
        std::fprintf(stderr, "hminstall: --dosbox '%s' is not an executable program\n",
                     given.c_str());
        return false;
    }
    return true;
}

/// The program steps' requirements, worded with the options that change them. EXIT_INSTALLED
/// when they are met.
int CheckRequirements(const InstallSettings& settings, const tcRequest& request) {
    switch (CheckProgramSteps(settings)) {
    case tcProgramStepProblem::NONE:
        return EXIT_INSTALLED;
    case tcProgramStepProblem::SOUND_SETUP_NEEDS_DISPLAY:
        std::fputs("hminstall: the sound setup needs a display (DISPLAY or WAYLAND_DISPLAY), and "
                   "there is none: DOSBox would run it unseen and it would wait for a key for "
                   "ever.\n  Add --no-sound-setup to install without it, or run where a display "
                   "is available.\n",
                   stderr);
        break;
    case tcProgramStepProblem::DOSBOX_NEEDS_X11:
        std::fputs("hminstall: the sound setup and the v2.13 patch run in DOSBox, which needs X11, "
                   "and this display is Wayland only (WAYLAND_DISPLAY without DISPLAY).\n  Turn "
                   "on XWayland (Debian package xwayland), or leave the steps out with "
                   "--no-sound-setup --no-patch.\n",
                   stderr);
        break;
    case tcProgramStepProblem::NO_DOSBOX: {
        const std::string reason = !request.dosbox.empty()
                                       ? "--dosbox names '" + request.dosbox + "'"
                                       : DosboxNotFoundReason();
        std::fprintf(stderr,
                     "hminstall: DOSBox is needed to run the sound setup and the v2.13 patch "
                     "(DOS programs), and it was not found: %s.\n  Install it (%s), name "
                     "another build with --dosbox PATH or HMINSTALL_DOSBOX, or leave the steps "
                     "out with --no-sound-setup --no-patch.\n",
                     reason.c_str(), dosrun::InstallAdvice());
        break;
    }
    }
    return EXIT_USAGE;
}

/// The exit status of a cancelled run: 143 for SIGTERM, 130 for Ctrl-C and the hang-up.
int CancelledStatus() {
    return tcConsoleHost::CancelSignal() == SIGTERM ? EXIT_TERMINATED : EXIT_CANCELLED;
}

int ReportCancel(const std::string& cleanupText) {
    std::fprintf(stderr, "hminstall: the installation was cancelled. %s\n",
                 ConsoleText(cleanupText).c_str());
    return CancelledStatus();
}

int InstallUnattended(const tcRequest& request) {
    if (!request.log.empty() && !g_logFile.Open(request.log.c_str(), false)) {
        // The log records nothing in the registry; the system's reason is the one to give.
        const int error = errno;
        std::fprintf(stderr, "hminstall: cannot open the log file '%s': %s\n", request.log.c_str(),
                     error != 0 ? std::strerror(error) : "unknown reason");
        return EXIT_FAILED;
    }
    // From here on a signal is a cancel: nothing may be left half-done or running.
    tcConsoleHost::CatchSignals();
    InstallSettings settings;
    settings.runSoundSetup = !request.noSoundSetup;
    settings.playWithoutCd = request.playWithoutCd;
    settings.modifyZCfg = !request.noZCfg;
    settings.addDesktopShortcut = !request.noShortcut;
    settings.installPatch = !request.noPatch;
    if (!ChooseDosbox(request.dosbox) || !ResolveCdPath(request.cd, settings.cdPath) ||
        !ResolveInstallPath(request.dest, settings.installPath)) {
        return EXIT_USAGE;
    }
    TerminatePath(settings.cdPath);
    TerminatePath(settings.installPath);
    if (const int status = CheckRequirements(settings, request); status != EXIT_INSTALLED) {
        return status;
    }
    // Noted before the install directory is created, so that a cancel removes that as well.
    tcInstallRun run;
    run.before.Take(settings.installPath, settings.cdPath);
    for (const std::string& file : ShortcutFiles()) {
        run.before.WatchFile(file);
    }
    if (const int status = ValidatePaths(settings); status != EXIT_INSTALLED) {
        run.before.RemoveCreated();
        return status;
    }
    if (tcConsoleHost::CancelSignal() != 0) {
        const tcCleanupReport removed = run.before.RemoveCreated();
        return ReportCancel(
            DescribeCleanup(removed, settings.installPath, run.before.RootHostPath()));
    }
    std::fprintf(stderr, "Installing Halvenmoor from %s to %s\n", settings.cdPath.c_str(),
                 settings.installPath.c_str());

    tcConsoleHost host(stderr, ErrorStreamIsTerminal());
    const bool installed = RunInstall(host, settings, run);
    settings.installFailed = !installed;
    // A signal after the last step's check finds nothing left to stop: the install is complete.
    if (run.cancelled) {
        return ReportCancel(run.cleanupText);
    }
    std::fprintf(stderr, "%s\n%s\n", installed ? INSTALL_SUCCESS_TEXT : INSTALL_FAILURE_TEXT,
                 ConsoleText(RunOutcomeDetails(run, settings)).c_str());
    return settings.installFailed ? EXIT_FAILED : EXIT_INSTALLED;
}

#if !defined(HM_WITH_QT) && !defined(_WIN32)
/// Replaces this program by the windowed wizard, hminstall-wizard beside it. Returns only when
/// that program is missing or cannot be started; the headless wizard then says why it cannot run.
void StartWindowedWizard(const char* self) {
    char path[4096];
    if (win32::GetModuleFileNameA(nullptr, path, sizeof path) == 0)
        return;
    std::string wizard(path);
    const std::size_t slash = wizard.rfind('/');
    wizard = wizard.substr(0, slash == std::string::npos ? 0 : slash + 1) + "hminstall-wizard";
    const char* const arguments[] = {self, nullptr};
    crt::execv(wizard.c_str(), arguments);
}
#endif

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"hminstall"};
    tcRequest request;
    BuildCommandLine(app, request);
    if (argc <= 1) {
#ifdef HM_WITH_QT
        // People get Qt windows; a scripted user (HMINSTALL_UI_SCRIPT) plays the headless ones.
        if (std::getenv(UI_SCRIPT_VARIABLE) == nullptr && ui::InstallQtBackend(argc, argv)) {
            const int status = RunInstallerApp();
            ui::RemoveQtBackend();
            return status;
        }
        if (!ui::DisplayProblem().empty()) {
            std::fprintf(stderr, "hminstall: no window can open: %s.\n",
                         ui::DisplayProblem().c_str());
        }
#elif defined(HM_WITH_WIN32_UI)
        // On Windows the wizard's windows are this program's own.
        if (std::getenv(UI_SCRIPT_VARIABLE) == nullptr && ui::InstallWin32Backend()) {
            const int status = RunInstallerApp();
            ui::RemoveWin32Backend();
            return status;
        }
#elif !defined(_WIN32)
        if (std::getenv(UI_SCRIPT_VARIABLE) == nullptr) {
            StartWindowedWizard(argv[0]);
        }
#endif
        return RunInstallerApp();
    }
    try {
        app.parse(argc, argv);
        // The parser checks required options before unknown ones, so "--cd" marked required
        // would answer a mistyped option with "--cd is required" and never name the mistake.
        if (app.count("--cd") == 0) {
            throw CLI::RequiredError("--cd");
        }
    } catch (const CLI::Success& e) {
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_USAGE;
    }
    const int status = InstallUnattended(request);
    if (g_logFile.IsOpen()) {
        g_logFile.Close();
    }
    return status;
}
