// The install sequence: the transfer of the game's files and the optional steps, on any host.
#pragma once

#include "engine/InstallSettings.h"
#include "engine/TreeCopy.h"
#include "platform/system.h"
#include "platform/win32.h"

#include <cstdint>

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

/// How long WaitForProgram lets the host wait for a message between polls of a running program.
inline constexpr int PROGRAM_POLL_MILLISECONDS = 5;

/// Copies the game's five directories from sourceRoot into installRoot (both ending in a
/// backslash) as one transfer with the game's expected totals, then extracts the two entries of
/// sourceRoot's "halven\vault2\packed.dat" into installRoot's "vault2\". Every report goes to
/// callback with context. The first failing or stopped directory copy skips the remaining
/// directories and the extraction; the transfer's final report is sent in every case. True when
/// every copy and the extraction succeeded; false otherwise, with the reason in the error
/// registry (nothing is recorded for a stop). A composed path over 259 characters is refused
/// with a recorded error.
bool InstallGameFiles(const char* sourceRoot, const char* installRoot, ProgressCallback callback,
                      void* context);

/// Runs the whole installation on host from settings (read only): the transfer, then, unless the
/// host reports a cancel, the failure box or the totals warning, then the chosen optional steps
/// in the fixed order sound setup, Z.CFG, desktop shortcut, patch, each whatever the earlier
/// ones answered. True when the transfer and every chosen step succeeded. A cancel answers false
/// at once after the transfer, with no box and no optional step.
bool RunInstall(tcInstallHost& host, const InstallSettings& settings);

/// The ProgressCallback the sequence gives to the transfer: context is the tcInstallHost; answers
/// its OnProgress.
int InstallProgressCallback(CopyProgress* report, void* context);

/// Waits for a started program to end, dispatching the host's messages at every poll and
/// letting the host wait briefly between polls. True with exitCode set when the program has
/// ended; false when the dispatch met a quit request (the program is left running). Cancel is
/// not asked for: a running program is always awaited.
bool WaitForProgram(tcInstallHost& host, std::intptr_t process, win32::DWORD& exitCode);

/// Runs "setup.exe" in the install directory (made the current directory) and waits for it.
/// True once it has ended, whatever its exit code; false, with the "File Error" box, when it
/// cannot be started, or without a box when a quit request was met while waiting.
bool LaunchSoundSetup(tcInstallHost& host, const InstallSettings& settings);

/// Reads "z.cfg" in the install directory (its defaults when it is missing), sets CheatMode 1,
/// pathCD (the installed "vault2\" when playing without the CD, else the CD's
/// "halven\vault2\") and path (the installed "vault2\"), and writes it back. False with a
/// "File Error" box when the file can be neither read nor created, or not written.
bool UpdateZCfg(tcInstallHost& host, const InstallSettings& settings);

/// Saves the launcher "Halvenmoor" in the desktop folder: "moor.exe z.cfg" when playing without
/// the CD, else "halven.exe", started in the install directory, with its "halven.ico". False
/// with a box when the desktop folder is missing or the launcher cannot be saved.
bool CreateDesktopShortcut(tcInstallHost& host, const InstallSettings& settings);

/// Copies "hal213.exe" from the start directory into the install directory (replacing it), runs
/// it there and waits for it. True only for exit code 100; false with a box when it cannot be
/// copied or started or ends with another code, and without a box when a quit request was met.
bool ApplyPatch(tcInstallHost& host, const InstallSettings& settings);
