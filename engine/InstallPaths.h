// The checks every path the user gives must pass before anything is created, shared by the Select
// Paths page and the unattended command line: characters the DOSBox configuration, the launcher
// and Z.CFG can carry, an install path the game can reach inside DOSBox, paths that fit, a CD that
// holds the game; then the install folder made sure of, with the texts both tell the user.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace installpaths {

/// The longest full DOS path ("E:\HALVEN\VAULT2\BOOKS\BOOK0001.TXT") that a program inside
/// DOSBox can open: measured with DOSBox 0.74-3, an 81-character path opens and an 82-character
/// one does not (the DOS path buffer is 80 characters below the drive).
inline constexpr std::size_t MAX_DOSBOX_PATH = 81;

/// The rule a DOS name follows, as the messages quote it.
inline constexpr const char* DOS_NAME_RULE =
    "1 to 8 letters, digits or _ - ~ ! # $ @ ( ) { } ', optionally a dot and 1 to 3 more; no "
    "blanks";

/// A path as messages show it: every byte below 0x20, 0x7F and every byte that is not part of
/// valid UTF-8 is written as \xNN, so a message can neither break a line nor garble a terminal.
std::string Printable(std::string_view path);

/// True when path starts with a drive letter and a colon ("d:", "C:\x"): a DOS path, not a host
/// path or a name relative to the current directory.
bool HasDriveLetter(std::string_view path);

/// Why the text of an install path the user gave cannot be used ("" when it can): it is empty.
/// `what` names the path in the message ("The install path", "--dest").
std::string CheckNotEmpty(std::string_view what, std::string_view path);

/// Why an install path as the user gave it (typed, browsed or on the command line) cannot be
/// used, or "": CheckNotEmpty, then CheckCharacters.
std::string CheckGivenInstallPath(std::string_view what, std::string_view path);

/// Why the characters of a path the user gave (typed, browsed or on the command line, before any
/// conversion) cannot be used, or "" when they can. Refused, in this order: a control character
/// (below 0x20, or 0x7F), a double quote, text that is not valid UTF-8 (none of these can be
/// written into a DOSBox configuration or a desktop launcher), and a backslash in a host path
/// (one starting with '/'), which cannot be part of a DOS name. `what` names the path.
std::string CheckCharacters(std::string_view what, std::string_view path);

/// Why the game cannot reach the install path dosPath (a DOS path from its drive's root such as
/// "c:\games\halven\"), or "" when it can: the message names the first name below the drive's
/// root that is not a DOS short name (drives::IsDosShortName), and the rule.
std::string CheckDosNames(std::string_view what, std::string_view dosPath);

/// Names a DOS path from its drive's root ("c:\games\halven"): a relative one is taken from the
/// current directory, and '/' separates like '\'. On success dos is that name and the answer is
/// ""; otherwise the answer is why (the current directory cannot be read, or the name is too
/// long) and dos is unchanged.
std::string QualifyDosPath(std::string_view what, std::string_view path, std::string& dos);

/// Makes path (an absolute DOS path or host path, ending in a backslash or not, its characters
/// already checked) name the install folder through a drive DOSBox mounts, then checks its
/// names. A host path is named by its drive; a folder that only z: covers (DOSBox's own drive)
/// gets a letter of its own (drives::MapFolderDrive). On success path becomes that DOS path,
/// ending in one backslash, and the answer is ""; otherwise the answer is why, and path is
/// unchanged. Failures: no letter is free, the name is longer than drives::MAX_DOS_PATH, a name
/// is not a DOS name (CheckDosNames).
std::string NameForTheGame(std::string_view what, std::string& path);

/// The longest path the install reads from the CD and the longest it creates below the install
/// directory, with their lengths.
struct tcDeepestPaths {
    std::string read;    ///< below cdPath: the deepest file of the copied directories
    std::string created; ///< below installPath: the deepest copied file or extracted entry
};

/// Walks the copied directories of the CD at cdPath (through findfirst/findnext) and the entry
/// table of its archive, and composes the deepest paths the install would read and create with
/// installPath. Both paths end in a backslash. Directories or an archive that cannot be read
/// add nothing (the install reports them itself); a damaged archive leaves the incident of its
/// reader in the error registry, and nothing else is recorded.
tcDeepestPaths FindDeepestPaths(const std::string& cdPath, const std::string& installPath);

/// Why the install cannot read or create every file (one path over drives::MAX_DOS_PATH, or a
/// created one the game could not open inside DOSBox, over MAX_DOSBOX_PATH), or "". Each
/// message names the path, its length and the limit; `what` and installPath name the install
/// path.
std::string CheckPathLengths(std::string_view what, std::string_view installPath,
                             const tcDeepestPaths& deepest);

/// CheckPathLengths of the deepest paths (FindDeepestPaths) an install from cdPath into
/// installPath reads and creates.
std::string CheckInstallDepth(std::string_view what, const std::string& cdPath,
                              const std::string& installPath);

/// What a CD path that does not hold the game's archive (CD_ARCHIVE) is told.
inline constexpr const char* CD_PATH_INVALID_TEXT = "The Halvenmoor CD path is not valid!";

/// True when the CD path cdPath (ending in a backslash) holds the game's archive.
bool HoldsGameArchive(const std::string& cdPath);

/// The question asked before a missing install folder is created (it names installPath as
/// given, trailing backslash included), and what its failure is told.
std::string CreateFolderQuestion(const std::string& installPath);
inline constexpr const char* CREATE_FOLDER_FAILED_TEXT = "Error creating the directory!";

/// How PrepareInstallFolder ended.
enum class tcFolderOutcome {
    READY,    ///< the install folder exists (it was there, or it has been created)
    DECLINED, ///< it is missing and the question was answered no: nothing was created
    FAILED,   ///< it could not be created: the error registry says why
};

/// Makes sure the install folder installPath exists before the install: when it is missing,
/// asks confirm (with CreateFolderQuestion) unless confirm is empty, then creates it with every
/// missing parent (CreateDirectoryPath).
tcFolderOutcome PrepareInstallFolder(const std::string& installPath,
                                     const std::function<bool(const std::string&)>& confirm);

} // namespace installpaths
