// DOS programs run in DOSBox: recognising them, the commands and files of one run, launchers.
#pragma once

#include "platform/dosrun.h"
#include "platform/drives.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dosbox {

/// What a file holds, as far as DOS is concerned.
enum class DosFormat {
    NONE, ///< not a DOS program (or an "MZ" file too short or inconsistent to load)
    EXE,  ///< an "MZ" (or "ZM") executable with a complete header
    COM,  ///< a memory image: any other file whose name ends in ".com" (any case)
};

/// Classifies a program by its first bytes (head, at least the first 28 if the file has them),
/// the file's size and its name. An EXE needs the whole formatted header, at least two header
/// paragraphs, a header within the file and a load size (pages and last-page bytes) that the
/// file holds; an "MZ" file failing that is NONE, whatever its name.
DosFormat Classify(std::string_view head, std::uint64_t fileSize, std::string_view name);

/// One drive DOSBox mounts.
struct tcMount {
    char letter = 0;     ///< 'a' to 'y' (DOSBox keeps z: for itself)
    std::string hostDir; ///< absolute host directory
    bool cdrom = false;  ///< mounted with -t cdrom
    std::string label;   ///< a CD's volume label (-label), "" for none
    bool image = false;  ///< hostDir is a CD image file, mounted with IMGMOUNT -t iso
};

/// What one DOSBox session mounts and starts.
struct tcDosCommand {
    std::vector<tcMount> mounts; ///< the drive table's letters a: to y:, then any spare letters
    char drive = 0;              ///< the start drive
    std::string directory;       ///< the start directory below its root, "\HALVEN" or "\"
    std::string program;         ///< the program's DOS path, "C:\HALVEN\SETUP.EXE"
    std::string tail;            ///< the command tail: the arguments joined by single blanks
};

/// The run's own files inside its directory, and their DOS names on the control drive.
constexpr const char* RUN_CONFIG = "run.conf";
constexpr const char* BATCH_FILE = "RUN.BAT";
constexpr const char* CODE_FILE = "CODE.TXT";
constexpr const char* BEGUN_FILE = "BEGUN.TXT";

/// "D:\DIR\NAME" from a drive letter (either case), a directory below its root ("\DIR" or
/// "\") and a name.
std::string JoinDos(char drive, const std::string& directory, const std::string& name);

/// A host path with "." and ".." applied and no separator at its end (but for a root).
std::string NormalHostPath(std::string_view hostPath);

/// Whether a CD drive's root is an image file, which DOSBox mounts with IMGMOUNT (a host that
/// reads no image files answers false).
bool IsImageRoot(const std::string& root);

/// Maximum length of a DOS command tail.
constexpr std::size_t MAX_TAIL = 126;

/// Plans a session: every drive of the table except z: (DOSBox's own) keeps its letter (a CD
/// with the table's label; FillLabels finds the others); the start directory (startHost, the
/// host directory; startDos, the DOS current directory that names it) and the program
/// (programHost, an absolute host path) are named through those drives when every name on the
/// way is a DOS short name, otherwise through a spare letter (the highest free one below z:)
/// mounted at their host directory. 0, or an errno value: ENOEXEC when the program's
/// own file name is not a short name, EINVAL for an argument holding a character that a DOS
/// command line cannot carry (< > | %, control characters) or a tail over MAX_TAIL characters,
/// ENOSPC when no spare letter is left.
int PlanCommand(const drives::tcDriveTable& table, std::string_view startHost,
                std::string_view startDos, std::string_view programHost,
                const std::vector<std::string>& args, tcDosCommand& out);

/// A spare letter for the run's own files, never one that command mounts; 0 when none is left.
char ControlLetter(const tcDosCommand& command);

/// The volume label DOSBox gives a CD drive: the table's label when a setting named one, else
/// MediumLabel's answer when there is one, else (a folder mapped as a CD) the folder's last name
/// in upper case.
std::string CdLabel(const drives::tcDrive& drive);

/// The label the host reads from the medium at a CD drive's root: an image's volume identifier;
/// for an optical mount, the identifier of the ISO 9660 primary volume descriptor read from its
/// device when that is readable, else the mount point's last name; on Windows the volume label
/// of a drive root. Null when root is none of those (a plain folder).
std::optional<std::string> MediumLabel(const std::string& root);

/// The last name of a host path, separators at its end ignored ("/media/cdrom/" is "cdrom"); "/"
/// is itself. Windows takes both '\\' and '/' as separators.
std::string LastHostName(std::string_view hostPath);

/// The volume identifier of the ISO 9660 image or device at path (its primary volume descriptor
/// at sector 16); empty when it cannot be read or holds none.
std::string IsoVolumeIdentifier(const std::string& path);

/// Gives each CD mount of command without a label the CdLabel of its host directory, with the
/// process's drive table's entry when its letter maps that directory.
void FillLabels(tcDosCommand& command);

/// A label as a MOUNT line can carry it: printable ASCII without '"' and '%', outer blanks
/// trimmed, at most 32 characters; "" when nothing is left.
std::string MountableLabel(std::string_view label);

/// The run's batch file (CR LF lines): writes "1" to begunFile, mounts the drives of command
/// (host directories as given: the run's own links, free of '"' and control characters), goes
/// to the start directory, runs the program and writes its ERRORLEVEL, 0 to 255, as decimal
/// digits to codeFile (DOS paths such as "Y:\CODE.TXT").
std::string BatchText(const tcDosCommand& command, std::string_view codeFile,
                      std::string_view begunFile);

/// The private DOSBox settings of a run, read last: no full screen, no mouse capture, and silent
/// when headless.
std::string RunConfigText(bool headless);

/// Name of the game's configuration in the start directory of its runs and its launcher.
constexpr const char* GAME_CONFIG = "dosbox.conf";

/// The game's DOSBox configuration, read over the user's own (dosbox -userconf -conf FILE): a
/// fixed sound card (Sound Blaster 16 at 220, IRQ 7, DMA 1, high DMA 5), memory and CPU cycles,
/// and an [autoexec] that mounts the drives of command (each letter unmounted first, so drives a
/// user's own autoexec mounted cannot stand in for them; CDs with -t cdrom and their label),
/// goes to the start drive and directory and, with startProgram, runs the program with its tail
/// and exits. 0; EINVAL when a host directory holds '"' (a MOUNT line cannot carry it) or any
/// text holds a control character (below 0x20, 0x7F), text is then empty.
int GameConfigText(const tcDosCommand& command, bool startProgram, std::string& text);

/// Writes text to path through a temporary file beside it and a rename, so the old file or the
/// whole new one is there, never a part. 0 or an errno value.
int ReplaceFile(const std::string& path, const std::string& text, mode_t mode = 0644);

/// The exit code a run recorded in codeText ("100\r\n"), or -1 when it holds none.
int ParseExitCode(std::string_view codeText);

/// The game's configuration for a run: path (GAME_CONFIG in the start directory) when it is
/// present there, else path once the configuration is written to it; empty when it is missing
/// and cannot be written (a read-only directory, a name no MOUNT line can carry).
std::string GameConfigFile(const std::string& path, bool present, const tcDosCommand& command);

/// The argument vector that starts a game from its configuration: dosboxPath (a host path or
/// "dosbox"), the user's configuration, then configPath over it.
std::vector<std::string> LauncherArguments(const std::string& dosboxPath,
                                           const std::string& configPath);

/// The argument vector of a prepared run: dosboxPath, the user's configuration, then gameConfig
/// (left out when empty) and runConfig over it, no [autoexec], and commands that mount the run's
/// directory (runDirectory, the host directory of its files) at control and call its batch file.
std::vector<std::string> RunArguments(const std::string& dosboxPath, const std::string& gameConfig,
                                      const std::string& runConfig, char control,
                                      const std::string& runDirectory);

/// Exit code of a DOS run whose program never started (DOSBox ended before running it).
constexpr int NOT_STARTED = static_cast<int>(dosrun::NOT_STARTED);

/// A prepared run: its private directory and what to start.
struct tcPreparedRun {
    std::string directory;         ///< the run's temporary directory (removed by FinishRun)
    std::vector<std::string> argv; ///< dosbox and its options
    std::vector<std::string> env;  ///< the child's environment, NAME=VALUE
};

/// Prepares a run of the DOS program at programHost with args in the current directory: finds
/// DOSBox (dosrun::FindRunner; ENOENT when there is none), plans the command against the
/// process's drive table and DOS current directory, writes the game's configuration into the
/// current directory when it has none (a directory that cannot take it runs without), makes a
/// private temporary directory with links to the mounted host directories, the run's settings
/// and its batch file, and composes the child's environment from envp (null: the process's
/// own), adding SDL's dummy video and audio drivers when it names no display. DOSBox reads the
/// user's configuration, then the game's, then the run's; every [autoexec] is skipped and the
/// run mounts its drives itself. 0, or an errno value (those of PlanCommand, and of the
/// files); nothing is left behind on failure.
int PrepareRun(const std::string& programHost, const std::vector<std::string>& args,
               const char* const* envp, tcPreparedRun& out);

/// Whether a prepared run's batch has begun, so DOSBox has started and will run the program.
bool HasBegun(const std::string& directory);

/// Ends a run once DOSBox has ended with the wait status: answers the DOS program's exit code
/// from the run's record; else, when the batch had begun (the program never returned), DOSBox's
/// own failure code (FailureCode); else NOT_STARTED. Removes the run's directory without
/// following its links.
int FinishRun(const std::string& directory, int waitStatus);

/// The text of the small file name in a run's directory (its first 256 bytes at most), empty
/// when there is none.
std::string ReadRunFile(const std::string& directory, const char* name);

/// What DOSBox's own end says of a run whose program never returned: 128 + n for signal n, else
/// its exit code when that is not 0, else 1. waitStatus is a wait status on POSIX, the exit code
/// on Windows.
int FailureCode(int waitStatus);

/// Removes a run's directory (a run that never started).
void RemoveRunDirectory(const std::string& directory);

} // namespace dosbox
