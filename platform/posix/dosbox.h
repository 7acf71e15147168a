// DOS programs run in DOSBox: recognising them, the commands and files of one run, launchers.
#pragma once

#include "platform/drives.h"

#include <cstdint>
#include <string>
#include <string_view>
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

/// A name DOS can use as it stands: 1 to 8 characters, optionally a dot and 1 to 3 more, letters,
/// digits and _ - ~ ! # $ @ ( ) { } ' only. "." and ".." are not names.
bool IsShortName(std::string_view name);

/// One drive DOSBox mounts.
struct tcMount {
    char letter = 0;     ///< 'a' to 'y' (DOSBox keeps z: for itself)
    std::string hostDir; ///< absolute host directory
    bool cdrom = false;  ///< mounted with -t cdrom
};

/// What one DOSBox session mounts and starts.
struct tcDosCommand {
    std::vector<tcMount> mounts; ///< the drive table's letters a: to y:, then any spare letters
    char drive = 0;              ///< the start drive
    std::string directory;       ///< the start directory below its root, "\HALVEN" or "\"
    std::string program;         ///< the program's DOS path, "C:\HALVEN\SETUP.EXE"
    std::string tail;            ///< the command tail: the arguments joined by single blanks
};

/// Maximum length of a DOS command tail.
constexpr std::size_t MAX_TAIL = 126;

/// Plans a session: every drive of the table except z: (DOSBox's own) keeps its letter; the start
/// directory (startHost, the host directory; startDos, the DOS current directory that names it)
/// and the program (programHost, an absolute host path) are named through those drives when every
/// name on the way is a DOS short name, otherwise through a spare letter (the highest free one
/// below z:) mounted at their host directory. 0, or an errno value: ENOEXEC when the program's
/// own file name is not a short name, EINVAL for an argument holding a character that a DOS
/// command line cannot carry (< > | %, control characters) or a tail over MAX_TAIL characters,
/// ENOSPC when no spare letter is left.
int PlanCommand(const drives::tcDriveTable& table, std::string_view startHost,
                std::string_view startDos, std::string_view programHost,
                const std::vector<std::string>& args, tcDosCommand& out);

/// A spare letter for the run's own files, never one that command mounts; 0 when none is left.
char ControlLetter(const tcDosCommand& command);

/// The run's batch file (CR LF lines): goes to the start directory, runs the program and writes
/// its ERRORLEVEL, 0 to 255, as decimal digits to codeFile (a DOS path such as "Y:\CODE.TXT").
std::string BatchText(const tcDosCommand& command, std::string_view codeFile);

/// The private DOSBox configuration of a run: no window of its own and silent when headless, the
/// mounts of command (host directories as given, which must be free of '"'), then batchFile
/// (a DOS path) and exit.
std::string ConfigText(const tcDosCommand& command, std::string_view batchFile, bool headless);

/// The exit code a run recorded in codeText ("100\r\n"), or -1 when it holds none.
int ParseExitCode(std::string_view codeText);

/// The argument vector that starts a DOS target from a launcher: dosbox, without the user's
/// autoexec section, with the mounts of command (host directories quoted; '%' doubled since the
/// commands run as a batch file), then the start drive and directory, the program with its tail,
/// and exit. dosboxPath is the program to name (a host path or "dosbox"). EINVAL when a host
/// directory holds '"', which DOSBox's mount cannot take; else 0.
int LauncherArguments(const tcDosCommand& command, const std::string& dosboxPath,
                      std::vector<std::string>& argv);

/// A prepared run: its private directory and what to start.
struct tcPreparedRun {
    std::string directory;         ///< the run's temporary directory (removed by FinishRun)
    std::vector<std::string> argv; ///< dosbox and its options
    std::vector<std::string> env;  ///< the child's environment, NAME=VALUE
};

/// Prepares a run of the DOS program at programHost with args in the current directory: finds
/// dosbox (ENOENT when there is none), plans the command against the process's drive table and
/// DOS current directory, makes a private temporary directory with links to the mounted host
/// directories, the configuration and the batch file, and composes the child's environment from
/// envp (null: the process's own) with HOME set to that directory (so no user configuration is
/// read or written) and, when the environment names no display, SDL's dummy video and audio
/// drivers. 0, or an errno value (those of PlanCommand, and of the files); nothing is left behind
/// on failure.
int PrepareRun(const std::string& programHost, const std::vector<std::string>& args,
               const char* const* envp, tcPreparedRun& out);

/// Ends a run once DOSBox has ended with the wait status: answers the DOS program's exit code
/// from the run's record, else (the program never returned) DOSBox's own failure code (128 + n
/// for signal n), else 1; removes the run's directory without following its links.
int FinishRun(const std::string& directory, int waitStatus);

/// Removes a run's directory (a run that never started).
void RemoveRunDirectory(const std::string& directory);

} // namespace dosbox
