// The note of the install tree before a run, and the removal of what the run created.
#include "engine/InstallCleanup.h"

#include "engine/GameLayout.h"
#include "engine/HostNames.h"
#include "lib/XB_Err.h"
#include "lib/xb_str.h"
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

/// The depth of a folder below the install directory ("a\\b\\" is 2, the directory itself 0).
std::ptrdiff_t DepthOf(const char* folder) {
    return std::count(folder, folder + std::strlen(folder), '\\');
}

/// The folders the transfer writes into, below the install directory, deepest first; the
/// install directory itself ("") comes last.
std::vector<const char*> InstallFolders() {
    std::vector<const char*> folders;
    for (const tcCopiedDirectory& directory : COPIED_DIRECTORIES) {
        folders.push_back(directory.destination);
    }
    // Deepest first, because RemoveCreated can only rmdir a folder once the folders noted below it
    // are gone. The install directory counts 0 backslashes and so sorts to the end, where
    // folders.back() is taken to be it.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const char* a, const char* b) { return DepthOf(a) > DepthOf(b); });
    return folders;
}

/// What the install writes into its directory besides the CD's game folder and the copied
/// folders: Z.CFG, the patch and the game's DOSBox configuration.
constexpr const char* INSTALL_ROOT_FILES[] = {ZCFG_FILE, PATCH_PROGRAM, "dosbox.conf"};

/// The names of the folders the transfer makes in the install directory itself ("vault2").
std::vector<std::string> InstallRootFolders() {
    std::vector<std::string> names;
    for (const tcCopiedDirectory& directory : COPIED_DIRECTORIES) {
        const std::string destination = directory.destination;
        const std::size_t end = destination.find('\\');
        // A destination without a backslash, such as the "" of the install directory itself, names
        // no folder in it.
        if (end == std::string::npos) {
            continue;
        }
        std::string name = destination.substr(0, end);
        // Destinations can share their first part: "a\b\" and "a\" both give "a", which is listed
        // once.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

/// Whether two host paths name the same folder as written: on Windows whatever their case
/// ("m:\\" is the drive table's "M:\\").
bool SameHostPath(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return crt::stricmp(a.c_str(), b.c_str()) == 0;
#else
    return a == b;
#endif
}

/// A folder that holds far more than one game: a drive's root or the home directory.
bool IsSharedFolder(const std::string& hostPath) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0' && SameHostPath(HostPathOf(home), hostPath)) {
        return true;
    }
    for (const drives::tcDrive& drive : drives::Table().List()) {
        if (SameHostPath(drive.root, hostPath)) {
            return true;
        }
    }
    return hostPath == "/";
}

/// Z.CFG is a few hundred bytes; a bigger one is not the game's and is left alone.
constexpr std::size_t ZCFG_KEEP_LIMIT = 65536;

/// A folder created by the run is emptied to at most this depth; deeper is not the installer's.
constexpr int REMOVAL_DEPTH_LIMIT = 32;

/// The folder that holds a host path ("/a" for "/a/b", on Windows "C:\\" for "C:\\a"); empty
/// for a root.
std::string ParentFolder(const std::string& hostPath) {
#ifdef _WIN32
    const std::size_t cut = hostPath.find_last_of("\\/");
    // Up to three characters is a drive root such as "C:\", which has no parent.
    if (cut == std::string::npos || hostPath.size() <= 3) {
        return {};
    }
    // A cut at index 2 is the root's own backslash and is kept: "C:\a" gives "C:\", while "C:\a\b"
    // is cut at 4 and gives "C:\a".
    return hostPath.substr(0, cut <= 2 ? 3 : cut);
#else
    // The empty answer for "/" is what ends the ancestor loop in Take.
    if (hostPath.size() <= 1) {
        return {};
    }
    const std::size_t cut = hostPath.rfind('/');
    return hostPath.substr(0, cut == std::string::npos || cut == 0 ? 1 : cut);
#endif
}

// The test for INVALID_FILE_ATTRIBUTES must stay: that value has every bit set, so a missing path
// would otherwise pass as a folder.
bool IsRealFolder(const std::string& hostPath) {
    const win32::DWORD attributes = win32::GetFileAttributesA(hostPath.c_str());
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True for a file or a folder alike; a path whose attributes cannot be read counts as absent.
bool Exists(const std::string& hostPath) {
    return win32::GetFileAttributesA(hostPath.c_str()) != win32::INVALID_FILE_ATTRIBUTES;
}

/// The names of a folder's entries, "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> ListNames(const std::string& hostFolder) {
    std::vector<std::string> names;
    crt::finddata_t entry;
    const std::string pattern = hostFolder + "/*";
    const std::intptr_t search = crt::findfirst(pattern.c_str(), &entry);
    if (search == -1) {
        return names;
    }
    do {
        const std::string name = entry.name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (crt::findnext(search, &entry) == 0);
    crt::findclose(search);
    // RemoveCreated looks names up in these lists with binary_search, which needs them sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// False, with bytes untouched, when the path is missing, a folder or a link, or cannot be opened.
// An empty file is a success with no bytes.
bool ReadSmallFile(const std::string& hostPath, std::string& bytes) {
    const win32::DWORD attributes = win32::GetFileAttributesA(hostPath.c_str());
    if (attributes == win32::INVALID_FILE_ATTRIBUTES ||
        (attributes & (win32::FILE_ATTRIBUTE_REPARSE_POINT | win32::FILE_ATTRIBUTE_DIRECTORY))) {
        return false; // only a plain file is the user's Z.CFG
    }
    std::FILE* file = crt::fopen(hostPath.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 &&
           bytes.size() + got <= ZCFG_KEEP_LIMIT) {
        bytes.append(chunk, got);
    }
    const bool whole = std::feof(file) != 0 && std::ferror(file) == 0;
    std::fclose(file);
    return whole;
}

bool WriteSmallFile(const std::string& hostPath, const std::string& bytes) {
    std::FILE* file = crt::fopen(hostPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may only reach the disk, and fail, at that point.
    return std::fclose(file) == 0 && written;
}

// Reads errno, so call it directly after the operation that failed, before another call can change
// it.
void NoteFailure(tcCleanupReport& report, const std::string& hostPath) {
    report.notRemoved.push_back(hostPath + " (" + GetSystemErrorText(errno) + ")");
}

/// Removes one entry the run created: a folder with everything in it, anything else (a link
/// included) as the entry itself.
void RemoveEntry(const std::string& hostPath, int depth, tcCleanupReport& report) {
    if (!IsRealFolder(hostPath)) {
        if (crt::remove(hostPath.c_str()) == 0) {
            ++report.filesRemoved;
        } else {
            NoteFailure(report, hostPath);
        }
        return;
    }
    // RemoveCreated starts at depth 0, so a folder at depth 32 is no longer emptied. If it holds
    // anything, its rmdir fails and it is reported, as are the folders above it.
    if (depth < REMOVAL_DEPTH_LIMIT) {
        for (const std::string& name : ListNames(hostPath)) {
            RemoveEntry(hostPath + "/" + name, depth + 1, report);
        }
    }
    // rmdir takes only an empty folder. One file that cannot be removed therefore also puts each
    // created folder around it into notRemoved, while its siblings are still removed.
    if (crt::rmdir(hostPath.c_str()) == 0) {
        ++report.foldersRemoved;
    } else {
        NoteFailure(report, hostPath);
    }
}

} // namespace

// Call this before the run creates anything, with installPath ending in a backslash, since names
// are appended to it directly. The reset also drops the watched files, so WatchFile belongs after
// it. Without a host path it returns false before taken is set.
bool tcInstallSnapshot::Take(const std::string& installPath, const std::string& cdPath) {
    *this = tcInstallSnapshot();
    rootHost = HostPathOf(installPath);
    if (rootHost.empty()) {
        return false;
    }
    // In a shared folder other programs may add entries during the run, so being new does not
    // prove that an entry is the run's. There RemoveCreated also asks for a name in knownNames.
    sweepRoot = !IsSharedFolder(rootHost);
    if (!sweepRoot) {
        const std::string cdGame = HostPathOf(cdPath + CD_GAME_FOLDER);
        if (!cdPath.empty() && !cdGame.empty()) {
            for (const std::string& name : ListNames(cdGame)) {
                knownNames.push_back(AsciiLowerCase(name));
            }
        }
        // These folder names and the root files below are added as they stand, but the lookup
        // lower-cases the name it finds. They must be written in lower case to match.
        for (const std::string& folder : InstallRootFolders()) {
            knownNames.push_back(folder);
        }
        knownNames.insert(knownNames.end(), std::begin(INSTALL_ROOT_FILES),
                          std::end(INSTALL_ROOT_FILES));
        std::sort(knownNames.begin(), knownNames.end());
    }
    // Only names are noted, not contents: a file that the transfer overwrites counts as existing
    // and is kept. A folder that is missing now gets an empty list, so whatever it holds later is
    // new.
    for (const char* sub : InstallFolders()) {
        tcNotedFolder folder;
        folder.dosPath = installPath + sub;
        const std::string host = HostPathOf(folder.dosPath);
        folder.existed = !host.empty() && IsRealFolder(host);
        if (folder.existed) {
            folder.names = ListNames(host);
        }
        folders.push_back(std::move(folder));
    }
    // Notes the missing folders above the install directory, nearest first. For "/a/b/c/d" with
    // only "/a" present, it notes "/a/b/c", then "/a/b", and stops at "/a".
    for (std::string ancestor = ParentFolder(rootHost); !ancestor.empty();
         ancestor = ParentFolder(ancestor)) {
        if (Exists(ancestor)) {
            break;
        }
        missingAncestors.push_back(ancestor);
    }
    const std::string zcfg = HostPathOf(installPath + ZCFG_FILE);
    // Z.CFG is the one file whose contents are kept, because the install rewrites it in place and
    // the list of names would not show that.
    zcfgExisted = !zcfg.empty() && ReadSmallFile(zcfg, zcfgBytes);
    taken = true;
    return true;
}

// Records whether the file exists at this moment, so call it before the step that may write the
// file. A path without a host path is ignored.
void tcInstallSnapshot::WatchFile(const std::string& path) {
    const std::string host = HostPathOf(path);
    if (!host.empty()) {
        watchedFiles.emplace_back(host, Exists(host));
    }
}

// Lists each noted folder again and removes the names that were not there before. Failures are
// collected in the report and do not stop the rest. Without a successful Take nothing is touched.
tcCleanupReport tcInstallSnapshot::RemoveCreated() const {
    tcCleanupReport report;
    if (!taken) {
        return report;
    }
    report.rootExisted = folders.back().existed;
    for (const tcNotedFolder& folder : folders) {
        const std::string host = HostPathOf(folder.dosPath);
        if (host.empty() || !IsRealFolder(host)) {
            continue;
        }
        // Compares addresses, so the loop must go over folders by reference; a copy would never be
        // taken for the root.
        const bool isRoot = &folder == &folders.back();
        for (const std::string& name : ListNames(host)) {
            const bool existed = std::binary_search(folder.names.begin(), folder.names.end(), name);
            // Below the install directory every new entry counts as the run's; the name test
            // applies only to a shared root. A new entry there with an unknown name is left and
            // not counted.
            const bool ours =
                !isRoot || sweepRoot ||
                std::binary_search(knownNames.begin(), knownNames.end(), AsciiLowerCase(name));
            if (existed) {
                ++report.entriesKept;
            } else if (ours) {
                RemoveEntry(host + "/" + name, 0, report);
            }
        }
        // The folder did not exist before the run, so it goes too, provided that the loop above
        // left it empty.
        if (!folder.existed) {
            if (crt::rmdir(host.c_str()) == 0) {
                ++report.foldersRemoved;
            } else {
                NoteFailure(report, host);
            }
        }
    }
    // The nearest-first order lets each folder be empty when its turn comes. One that now holds
    // something else stays, and this is not reported as a failure.
    for (const std::string& ancestor : missingAncestors) {
        if (IsRealFolder(ancestor) && crt::rmdir(ancestor.c_str()) == 0) {
            ++report.foldersRemoved;
        }
    }
    for (const auto& [path, existed] : watchedFiles) {
        if (!existed && Exists(path)) {
            if (crt::remove(path.c_str()) == 0) {
                ++report.filesRemoved;
            } else {
                NoteFailure(report, path);
            }
        }
    }
    // A Z.CFG that was not there before has already gone with the new entries; this part is for
    // one that was.
    if (zcfgExisted) {
        const std::string zcfg = HostPathOf(folders.back().dosPath + ZCFG_FILE);
        std::string now;
        const win32::DWORD attributes = win32::GetFileAttributesA(zcfg.c_str());
        const bool link = attributes != win32::INVALID_FILE_ATTRIBUTES &&
                          (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // Writes only when the contents differ or cannot be read, so an unchanged file is not
        // rewritten. A link now in its place is left alone, because writing would go through to
        // its target.
        if (!zcfg.empty() && !link && (!ReadSmallFile(zcfg, now) || now != zcfgBytes)) {
            report.restoredZCfg = WriteSmallFile(zcfg, zcfgBytes);
        }
    }
    return report;
}

std::string DescribeCleanup(const tcCleanupReport& report, const std::string& installPath,
                            const std::string& rootHost) {
    const auto count = [](int n, const char* one, const char* many) {
        return FormatToString("%d %s", n, n == 1 ? one : many);
    };
    std::string text = "Removed the " + count(report.filesRemoved, "file", "files") + " and " +
                       count(report.foldersRemoved, "folder", "folders") +
                       " this installation had created.";
    const std::string where = WithHostPath(installPath, rootHost);
    // A new install directory with failures matches none of these branches; the lines about each
    // path left behind then tell the rest.
    if (!report.rootExisted && report.notRemoved.empty()) {
        text += " Nothing is left of it in " + where + ".";
    } else if (report.entriesKept > 0) {
        text += " " + where + " keeps the " +
                count(report.entriesKept, "entry that was", "entries that were") + " there before";
        // restoredZCfg is set only when the old contents were actually written back, so an
        // untouched Z.CFG is not mentioned.
        text += report.restoredZCfg ? ", with Z.CFG as it was." : ".";
    } else if (report.rootExisted) {
        text += " " + where + " is left as it was before.";
    }
    for (const std::string& path : report.notRemoved) {
        text += "\n\rCould not remove " + path;
    }
    return text;
}
