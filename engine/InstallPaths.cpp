// The checks of the paths the user gives: characters, names the game can reach, lengths.
#include "engine/InstallPaths.h"

#include "engine/GameLayout.h"
#include "engine/PackedArchive.h"
#include "lib/StreamCloser.h"
#include "lib/XB_File.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace installpaths {
namespace {

constexpr char PATH_SEPARATOR = '\\';

// Bytes from 0x80 up answer false, so the parts of a multi-byte UTF-8 character are not taken for
// control characters.
bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string Hex(unsigned char byte) {
    // An escape takes four characters and a terminator, five of the eight bytes: byte 0x09 becomes
    // \x09.
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// The path goes through Printable, so a message about a refused character shows it escaped instead
// of carrying it raw.
std::string Quoted(std::string_view what, std::string_view path) {
    return std::string(what) + " '" + Printable(path) + "'";
}

bool IsOnDosboxDrive(std::string_view dosPath) {
    // HasDriveLetter must come first: it proves that index 0 exists and holds a letter. For a
    // letter, setting bit 0x20 gives the lower case ('Z', 0x5A, becomes 'z', 0x7A).
    return HasDriveLetter(dosPath) && (dosPath[0] | 0x20) == drives::DOSBOX_OWN_LETTER;
}

/// The first name below the drive's root of an absolute DOS path that is not a DOS short name,
/// or "" when every name is one.
std::string FirstNonDosName(std::string_view dosPath) {
    drives::tcDosName name;
    // The path's own first two characters ("c:") stand in for the current directory. A path that
    // cannot be split is returned whole, so the callers refuse it with the whole path as the
    // offending name.
    if (drives::SplitDosPath(dosPath.substr(0, 2), dosPath, name) != 0)
        return std::string(dosPath);
    for (const std::string& component : name.components) {
        if (!drives::IsDosShortName(component))
            return component;
    }
    return "";
}

// The path shown may differ from the one checked: NameForTheGame shows the user's text, while the
// offending name comes from the DOS path made from it.
std::string NotADosName(std::string_view what, std::string_view shown, std::string_view name) {
    return Quoted(what, shown) + " cannot be reached by the game in DOS: '" + Printable(name) +
           "' is not a DOS name (" + DOS_NAME_RULE + ").";
}

/// An absolute DOS name for a DOS path, taken from the current directory when it is relative.
bool Qualify(std::string_view path, std::string& dos) {
    // A path from a drive's root needs no current directory, which may be too deep to name.
    const bool absolute =
        HasDriveLetter(path) && path.size() > 2 && (path[2] == PATH_SEPARATOR || path[2] == '/');
    char cwd[crt::MAX_PATH_BUFFER];
    // The precision of 2 takes "c:" from "c:\games" and keeps snprintf from reading past the view,
    // which need not end in a terminator.
    if (absolute)
        std::snprintf(cwd, sizeof cwd, "%.2s", path.data());
    else if (crt::getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    drives::tcDosName name;
    if (drives::SplitDosPath(cwd, path, name) != 0)
        return false;
    dos = drives::DosText(name);
    return true;
}

void KeepIfLonger(std::string& deepest, std::string candidate) {
    // Only a strictly longer candidate wins, so among paths of equal length the first one found is
    // the one a message names.
    if (candidate.size() > deepest.size())
        deepest = std::move(candidate);
}

} // namespace

bool HasDriveLetter(std::string_view path) {
    // The '\0' chosen for a path without a drive lies outside both letter ranges below, so such a
    // path answers false.
    const char c = path.size() >= 2 && path[1] == ':' ? path[0] : '\0';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Printable(std::string_view path) {
    std::string shown;
    for (std::size_t at = 0; at < path.size();) {
        const auto byte = static_cast<unsigned char>(path[at]);
        const std::size_t length = utf8::SequenceLength(path, at);
        // A bad byte is escaped alone and the scan resumes at the next byte, so valid text after
        // it is still shown as it is: 'a', 0x09, 'b' becomes a\x09b. Both branches advance by at
        // least one byte, which ends the loop.
        if (length == 0 || IsControl(byte)) {
            shown += Hex(byte);
            ++at;
            continue;
        }
        shown.append(path.substr(at, length));
        at += length;
    }
    return shown;
}

std::string CheckNotEmpty(std::string_view what, std::string_view path) {
    if (!path.empty())
        return "";
    return std::string(what) + " is empty; name the install directory";
}

std::string CheckGivenInstallPath(std::string_view what, std::string_view path) {
    std::string reason = CheckNotEmpty(what, path);
    // The empty case needs its own check, because CheckCharacters accepts an empty path.
    return reason.empty() ? CheckCharacters(what, path) : reason;
}

std::string CheckCharacters(std::string_view what, std::string_view path) {
    for (const char c : path) {
        if (IsControl(static_cast<unsigned char>(c)))
            return Quoted(what, path) + " holds the control character " +
                   Hex(static_cast<unsigned char>(c)) + "; no path may hold control characters.";
    }
    if (path.find('"') != std::string_view::npos)
        return Quoted(what, path) +
               " holds a double quote (\"), which neither the DOSBox configuration nor the "
               "desktop launcher can carry.";
    // Steps by whole sequences, so a byte inside a character is never tested as the start of one.
    // A length of 0 must return here, since adding it would loop forever.
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = utf8::SequenceLength(path, at);
        if (length == 0)
            return Quoted(what, path) +
                   " is not valid UTF-8 text, which the desktop launcher cannot carry.";
        at += length;
    }
    // Only a leading '/' marks a host path; "c:/games\halven" passes. The check has to see the
    // text before a closing backslash is added to a host path, or it would refuse that backslash
    // too.
    if (!path.empty() && path[0] == '/' && path.find(PATH_SEPARATOR) != std::string_view::npos)
        return Quoted(what, path) +
               " is a host path holding a backslash, which cannot be part of a DOS name (a host "
               "path separates its folders with '/').";
    return "";
}

std::string CheckDosNames(std::string_view what, std::string_view dosPath) {
    const std::string offending = FirstNonDosName(dosPath);
    return offending.empty() ? "" : NotADosName(what, dosPath, offending);
}

std::string QualifyDosPath(std::string_view what, std::string_view path, std::string& dos) {
    if (!Qualify(path, dos)) {
        return Quoted(what, path) + " cannot be named from the current directory (too long?).";
    }
    return "";
}

std::string NameForTheGame(std::string_view what, std::string& path) {
    std::string dos;
    std::string host;
    // A host path that no drive names leaves dos empty, which leads to MapFolderDrive below. A DOS
    // path leaves host empty unless it lies on DOSBox's own drive.
    if (!path.empty() && path[0] == '/') {
        host = path;
        // "/games/halven\" becomes "/games/halven". The size test keeps a lone "/" from being
        // considered.
        if (host.size() > 1 && host.back() == PATH_SEPARATOR)
            host.pop_back(); // the terminator the Paths page adds
        char named[crt::MAX_PATH_BUFFER];
        if (drives::HostToDosPath(host.c_str(), named, sizeof named) == 0)
            dos = named;
    } else if (std::string reason = QualifyDosPath(what, path, dos); !reason.empty()) {
        return reason;
    }
    // z: inside DOSBox is DOSBox's own drive, and a name too long for a path buffer has no
    // drive at all: either way the folder needs a drive of its own, unless one given to it
    // before covers it.
    if (!dos.empty() && IsOnDosboxDrive(dos)) {
        // Fills host for a path given in DOS form, which both the second lookup and MapFolderDrive
        // need.
        if (drives::ResolveHostPath(dos.c_str(), host) != 0)
            return Quoted(what, path) + " names no host folder.";
        char named[crt::MAX_PATH_BUFFER];
        // When this lookup fails, dos keeps its name on DOSBox's own drive, so the next test still
        // sends the folder to MapFolderDrive.
        if (drives::HostToDosPath(host.c_str(), named, sizeof named) == 0)
            dos = named;
    }
    if (dos.empty() || IsOnDosboxDrive(dos)) {
        // Here 0 means failure, whereas ResolveHostPath and HostToDosPath answer 0 for success.
        if (drives::MapFolderDrive(host.c_str(), dos) == 0)
            return Quoted(what, path) +
                   " is outside every drive the game can see, and no drive letter from e: to y: "
                   "is free to name it.";
    }
    // dos cannot be empty here, as back() requires: an empty one was either filled by
    // MapFolderDrive or ended in a return. The separator is added before the length test so that
    // it counts.
    if (dos.back() != PATH_SEPARATOR)
        dos += PATH_SEPARATOR;
    if (dos.size() > drives::MAX_DOS_PATH)
        return Quoted(what, path) + " is longer than " + std::to_string(drives::MAX_DOS_PATH) +
               " characters.";
    if (const std::string offending = FirstNonDosName(dos); !offending.empty())
        return NotADosName(what, path, offending);
    // The only write to path; the messages above can therefore still quote the user's own text.
    path = dos;
    return "";
}

tcDeepestPaths FindDeepestPaths(const std::string& cdPath, const std::string& installPath) {
    tcDeepestPaths deepest;
    for (const tcCopiedDirectory& directory : COPIED_DIRECTORIES) {
        // Plain joining: cdPath and the table's directory names must each bring their closing
        // backslash, or the search pattern and file names would run into the folder name.
        const std::string source = cdPath + directory.source;
        const std::string destination = installPath + directory.destination;
        KeepIfLonger(deepest.read, source + "*.*"); // the copy's own search pattern
        // The folder itself is a candidate, so a directory whose files cannot be listed still
        // counts by its own length.
        KeepIfLonger(deepest.created, destination);
        crt::finddata_t entry;
        const std::intptr_t search = crt::findfirst((source + "*.*").c_str(), &entry);
        if (search == -1)
            continue;
        do {
            // Subdirectories are not descended into; only the files directly in each listed
            // directory are measured.
            if ((entry.attrib & crt::A_SUBDIR) != 0)
                continue;
            KeepIfLonger(deepest.read, source + entry.name);
            KeepIfLonger(deepest.created, destination + entry.name);
        } while (crt::findnext(search, &entry) == 0);
        crt::findclose(search);
    }
    const std::string archivePath = cdPath + CD_ARCHIVE;
    FILE* archive = crt::fopen(archivePath.c_str(), "rb");
    const tcStreamCloser closer(archive);
    PackedHeader header;
    PackedEntry table[PACKED_ENTRY_COUNT];
    // The order matters: the header gives the offset at which the table is read. The table holds
    // nothing usable unless both reads succeed, so it is looped over only then.
    if (archive != nullptr && ReadArchiveHeader(archive, &header) &&
        ReadEntryTable(archive, table, header)) {
        for (const PackedEntry& entry : table)
            KeepIfLonger(deepest.created, installPath + INSTALLED_DATA_FOLDER + entry.name);
    }
    return deepest;
}

std::string CheckPathLengths(std::string_view what, std::string_view installPath,
                             const tcDeepestPaths& deepest) {
    const std::string limit = std::to_string(drives::MAX_DOS_PATH);
    // The first limit passed decides the message, so a created path over both limits gets the
    // general one. Only the created path is held to MAX_DOSBOX_PATH: with 25 characters below the
    // install directory, an installPath of 56 makes 81 and passes, while 57 makes 82 and is
    // refused.
    if (deepest.read.size() > drives::MAX_DOS_PATH)
        return "The CD path is too deep: the install would read '" + Printable(deepest.read) +
               "' (" + std::to_string(deepest.read.size()) +
               " characters), and a path may hold at most " + limit + " characters.";
    if (deepest.created.size() > drives::MAX_DOS_PATH)
        return Quoted(what, installPath) + " is too deep: the install would create '" +
               Printable(deepest.created) + "' (" + std::to_string(deepest.created.size()) +
               " characters), and a path may hold at most " + limit + " characters.";
    if (deepest.created.size() > MAX_DOSBOX_PATH)
        return Quoted(what, installPath) +
               " is too deep for the game: inside DOSBox it would open '" +
               Printable(deepest.created) + "' (" + std::to_string(deepest.created.size()) +
               " characters), and DOS programs there open paths of at most " +
               std::to_string(MAX_DOSBOX_PATH) + " characters.";
    return "";
}

std::string CheckInstallDepth(std::string_view what, const std::string& cdPath,
                              const std::string& installPath) {
    return CheckPathLengths(what, installPath, FindDeepestPaths(cdPath, installPath));
}

bool HoldsGameArchive(const std::string& cdPath) {
    return FileExists((cdPath + CD_ARCHIVE).c_str());
}

std::string CreateFolderQuestion(const std::string& installPath) {
    return "The directory '" + installPath + "' does not exist.  Do you wish to create it now?";
}

tcFolderOutcome PrepareInstallFolder(const std::string& installPath,
                                     const std::function<bool(const std::string&)>& confirm) {
    // An existing folder returns before confirm is consulted, so the user is asked only about a
    // missing one.
    if (IsDirectory(installPath.c_str())) {
        return tcFolderOutcome::READY;
    }
    // An empty confirm counts as consent. Testing it first also avoids calling an empty
    // std::function, which throws.
    if (confirm && !confirm(CreateFolderQuestion(installPath))) {
        return tcFolderOutcome::DECLINED;
    }
    return CreateDirectoryPath(installPath.c_str()) ? tcFolderOutcome::READY
                                                    : tcFolderOutcome::FAILED;
}

} // namespace installpaths
