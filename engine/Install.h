// The install sequence: the transfer of the game's files and the optional steps, on any host.
#pragma once

#include "engine/InstallCleanup.h"
#include "engine/InstallSettings.h"
#include "engine/TreeCopy.h"
#include "platform/system.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

/// What the install sequence needs of the window (or console) that runs it. The wizard's
/// Installing page is the host in the program; the unattended command line and the tests bring
/// their own. Every operation is called on the thread that called RunInstall.
class tcInstallHost {
public:
    virtual ~tcInstallHost() = default;

    /// Receives every report of the transfer and answers like a ProgressCallback: negative stops
    /// the transfer. Keeps a whole copy of the report (the name is only valid during the call)
    /// and dispatches the pending messages, so a Cancel can be noticed here.
    virtual int OnProgress(CopyProgress* report) = 0;

    /// The copy of the newest report received (meaningless before the first).
    virtual CopyProgress LastProgress() const = 0;

    /// True once the user has confirmed Cancel; never goes back to false.
    virtual bool IsCancelRequested() const = 0;

    /// Dispatches every waiting message, including those posted while dispatching. 0 when the
    /// queue is empty; negative once a quit request was met (the request is consumed).
    virtual int PumpPendingMessages() = 0;

    /// Waits until a message is waiting or `milliseconds` have passed, whichever comes first,
    /// without dispatching anything. WaitForProgram calls it between polls of a running program
    /// so that minutes of waiting do not keep a processor busy. The default sleeps for the whole
    /// time; a host with a message queue should return as soon as a message arrives.
    virtual void WaitForMessage(int milliseconds);

    /// Shows a one-line status.
    virtual void SetStatusText(const char* text) = 0;

    /// Shows a modal message box owned by the host, with only an OK button. style is
    /// win32::MB_OK or win32::MB_ICONWARNING.
    virtual void ShowMessageBox(const char* text, const char* caption, win32::UINT style) = 0;

    /// The owner window for the desktop-folder lookup (may be null).
    virtual win32::HWND OwnerWindow() const = 0;
};

/// Totals of a complete game, given to the transfer as its expected counts.
inline constexpr int GAME_EXPECTED_FILES = 1562;
inline constexpr int GAME_EXPECTED_BYTES = 540393000;

/// The totals warning tolerates up to these differences.
inline constexpr int TOTALS_FILES_TOLERANCE = 10;
inline constexpr int TOTALS_BYTES_TOLERANCE = 2000000;

/// The patch program reports success with this exit code.
inline constexpr win32::DWORD PATCH_SUCCESS_CODE = 100;

/// Megabytes in the install's texts are of this many bytes.
inline constexpr int BYTES_PER_MEGABYTE = 1000000;

/// The status shown once a confirmed Cancel is being carried out.
inline constexpr const char* CANCELLING_TEXT = "Cancelling the installation...";

/// How long WaitForProgram lets the host wait for a message between polls of a running program.
inline constexpr int PROGRAM_POLL_MILLISECONDS = 5;

/// Copies the game's five directories from sourceRoot into installRoot (both ending in a
/// backslash) as one transfer with the game's expected totals, then extracts the two entries of
/// sourceRoot's "halven\vault2\packed.dat" into installRoot's "vault2\". Every report goes to
/// callback with context. The first failing or stopped directory copy skips the remaining
/// directories and the extraction; the transfer's final report is sent in every case. True when
/// every copy and the extraction succeeded; false otherwise, with the reason in the error
/// registry (nothing is recorded for a stop). A composed path over drives::MAX_DOS_PATH
/// characters is refused with a recorded error.
bool InstallGameFiles(const char* sourceRoot, const char* installRoot, ProgressCallback callback,
                      void* context);

/// One run of the install sequence beyond its answer.
struct tcInstallRun {
    /// The install tree before the run. A caller that creates the install directory itself
    /// takes it first; otherwise RunInstall takes it when it starts.
    tcInstallSnapshot before;
    bool cancelled = false;  ///< a Cancel (or a quit request) stopped the run
    bool cleanedUp = false;  ///< what the run created was removed again
    std::string cleanupText; ///< what the cleanup removed and left (empty without one)
};

/// Runs the whole installation on host from settings (read only): the checks that need nothing
/// copied (DOS programs without DOSBox or display, free space: a box and false), the transfer,
/// then, unless the host reports a cancel, the failure box or the totals warning, then the
/// chosen optional steps in the fixed order sound setup, Z.CFG, desktop shortcut, patch, each
/// whatever the earlier ones answered. A cancel (asked after the transfer and after every step,
/// and while a started program runs, which is then ended) or a quit request met while a program
/// runs stops the run at once, with no box and no later step. A stopped run, a failed check and
/// a failed transfer remove what the run created (run.before says what was there) and describe
/// it in run.cleanupText; a failing optional step keeps the installed files. True when the
/// transfer and every chosen step succeeded.
bool RunInstall(tcInstallHost& host, const InstallSettings& settings, tcInstallRun& run);

/// RunInstall with a run record of its own.
bool RunInstall(tcInstallHost& host, const InstallSettings& settings);

/// The ProgressCallback the sequence gives to the transfer: context is the tcInstallHost; answers
/// its OnProgress.
int InstallProgressCallback(CopyProgress* report, void* context);

/// How the wait for a started program ended.
enum class tcProgramEnd {
    ENDED,     ///< the program ended by itself; its exit code is set
    CANCELLED, ///< the user confirmed Cancel: the program was ended
    QUIT,      ///< the message dispatch met a quit request: the program was ended
    TIMED_OUT, ///< it ran past the time limit (no display to answer it on): it was ended
};

/// Seconds a started program may run before WaitForProgram ends it: 0 (no limit) while a
/// display can show it; otherwise HMINSTALL_DOS_TIMEOUT when that is a positive number, else
/// DEFAULT_PROGRAM_TIME_LIMIT. Without a display DOSBox runs unseen, and a program that waits
/// for a key would wait for ever.
int ProgramTimeLimitSeconds();

/// Without a display a started program is ended after this many seconds by default.
inline constexpr int DEFAULT_PROGRAM_TIME_LIMIT = 300;

/// Waits for a started program to end, dispatching the host's messages at every poll and
/// letting the host wait briefly between polls. A confirmed Cancel (asked at every poll), a quit
/// request met by the dispatch, or more than timeLimitSeconds (0: no limit) end the program with
/// win32::TerminateProcess, which also removes its DOS run's temporary directory; nothing is
/// left running. exitCode is set only for ENDED.
tcProgramEnd WaitForProgram(tcInstallHost& host, std::intptr_t process, win32::DWORD& exitCode,
                            int timeLimitSeconds = ProgramTimeLimitSeconds());

/// True when the file is a DOS program (it begins with an "MZ" header), which runs in DOSBox.
bool IsDosProgram(const std::string& path);

/// What keeps the chosen program steps from running on this machine, found before anything is
/// copied.
enum class tcProgramStepProblem {
    NONE,
    SOUND_SETUP_NEEDS_DISPLAY, ///< the sound setup is a DOS program and there is no display
    NO_DOSBOX,                 ///< the sound setup or the patch is a DOS program and no DOSBox
    DOSBOX_NEEDS_X11, ///< a chosen DOS program, and a display that is Wayland only (no DISPLAY)
};

/// Checks the chosen sound setup (the CD's "halven\setup.exe") and patch (the start
/// directory's "hal213.exe"): a DOS program needs DOSBox (dosrun::FindRunner), which cannot
/// open its window on a Wayland display without X11 (dosrun::HasX11Display), and the
/// interactive sound setup also needs a display. Programs that are no DOS programs, or missing,
/// need neither (their own steps report them).
tcProgramStepProblem CheckProgramSteps(const InstallSettings& settings);

/// The sentence that says why DOSBox was not found: the HMINSTALL_DOSBOX value that names no
/// program, or that there is no dosbox on PATH.
std::string DosboxNotFoundReason();

/// The user's text for a problem of CheckProgramSteps, with what to do about it (for the
/// wizard; the command line words its own with its options).
std::string ProgramStepProblemText(tcProgramStepProblem problem);

/// Bytes the transfer will add to the install directory's file system: every file of the five
/// CD directories and the archive's two entries (each rounded up to whole 4 KiB blocks), less
/// what the same names already hold there, and the patch program when it is chosen.
std::uint64_t BytesToInstall(const InstallSettings& settings);

/// Compares BytesToInstall with the free space of the install directory's file system. True
/// when it fits or the free space cannot be read; false with message set to a text giving both
/// figures otherwise.
bool CheckFreeSpace(const InstallSettings& settings, std::string& message);

/// Where the game went on this machine and how to start it, for the last words of an
/// installation: the install directory's DOS path beside its host folder, and the launcher
/// files that exist (else the program to start in DOSBox).
std::string DescribeInstalledGame(const InstallSettings& settings);

/// The first words of the last message of a run that was not cancelled, in the wizard and on
/// the command line.
inline constexpr const char* INSTALL_SUCCESS_TEXT =
    "Halvenmoor has successfully been installed on your computer!";
inline constexpr const char* INSTALL_FAILURE_TEXT =
    "There were errors encountered during the Halvenmoor installation!  There is no guarantee "
    "that the process was successfull.";

/// What the last message of a finished run says after its first words: what the cleanup
/// removed and left when the run was cleaned up (run.cleanupText: a cancel, a failed check or
/// transfer), else where the game went and how to start it (DescribeInstalledGame).
std::string RunOutcomeDetails(const tcInstallRun& run, const InstallSettings& settings);

/// One launcher file the shortcut step writes.
struct tcLauncherFile {
    std::string path;       ///< DOS or host path
    bool menuEntry = false; ///< the menu entry, else the desktop launcher
};

/// The launchers the shortcut step writes: the menu entry, and the desktop launcher when there
/// is a desktop folder.
std::vector<tcLauncherFile> LauncherFiles();

/// LauncherFiles and the menu entry's icons in the hicolor theme: what a cleanup removes again
/// when the run created it.
std::vector<std::string> ShortcutFiles();

/// Runs "setup.exe" in the install directory (made the current directory) and waits for it.
/// True once it has ended, whatever its exit code; false, with the "File Error" box and the
/// system's reason, when it cannot be started, with a "Program Error" box when it ran past the
/// time limit, and without a box when it was ended for a cancel or a quit request.
bool LaunchSoundSetup(tcInstallHost& host, const InstallSettings& settings);

/// Reads "z.cfg" in the install directory (its defaults when it is missing), sets CheatMode 1,
/// pathCD (the installed "vault2\" when playing without the CD, else the CD's
/// "halven\vault2\") and path (the installed "vault2\"), and writes it back. False with a
/// "File Error" box ("Failed to read or create the Z.CFG file!" or "Failed to save the Z.CFG
/// file!", a line break "\n\r" and the reason, which names the file) when the file can be
/// neither read nor created, when one of the three keys cannot be stored (the file already
/// holds 32 records, or a path holds a control character), or when it cannot be written; the
/// file is then left as it was.
bool UpdateZCfg(tcInstallHost& host, const InstallSettings& settings);

/// Saves the link "Halvenmoor" in the user's menu (CSIDL_PROGRAMS, made when missing) and in the
/// desktop folder when there is one: "moor.exe z.cfg" when playing without the CD, else
/// "halven.exe", started in the install directory, with its "halven.ico". False with a box when
/// neither folder can be found, or for each link that cannot be saved (the reason on the box's
/// next line); a missing desktop folder alone is no failure.
bool CreateDesktopShortcut(tcInstallHost& host, const InstallSettings& settings);

/// Copies "hal213.exe" from the start directory into the install directory (replacing it), runs
/// it there and waits for it. True only for exit code 100; false with a box when it cannot be
/// copied or started (with the system's reason), runs past the time limit or ends with another
/// code, and without a box when it was ended for a cancel or a quit request.
bool ApplyPatch(tcInstallHost& host, const InstallSettings& settings);
