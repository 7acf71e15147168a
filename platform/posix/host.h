// What the host implementation files share: the process's drive state (drive_state.cpp), path
// resolution and the layer's notes of its own changes (resolve.cpp, over the listing cache of
// lookup_cache.h), the entry tests every file needs, and the stream maker of fopen.cpp.
#pragma once

#include "platform/drives.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

/// A time as a file system or the kernel's clock gives it: seconds and nanoseconds since 1970.
struct tcClockStamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const tcClockStamp&) const = default;
};

/// What one stat of a directory tells of its state: when any field differs, it changed.
struct tcDirStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    tcClockStamp modified;
    tcClockStamp changed;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    bool valid = false; ///< false: not taken (or the stat failed)
    bool operator==(const tcDirStamp&) const = default;
};

/// A path resolved for the host.
struct tcResolved {
    std::string host;        ///< the host path, existing components with their names on disk
    bool isHostPath = false; ///< the path was given as a host path ("/...")
    drives::tcDosName dos;   ///< for a DOS path: its drive and components as found on disk
    /// The directory holding the last component, as stat'ed when the resolution found that
    /// component missing under every case; invalid otherwise. A creation passes it on to
    /// NoteCreated.
    tcDirStamp parentStamp;
};

/// Resolves a DOS or host path: 0, or EINVAL (null), ENOENT (empty, unmapped drive),
/// ENAMETOOLONG (over drives::MAX_DOS_PATH characters). Components that exist with the name
/// given are kept; otherwise the first entry of the directory that matches without regard to
/// ASCII case is taken; from the first component that matches nothing on, the names stay as
/// given.
int Resolve(const char* path, tcResolved& out);

/// Stats the directory holding the last component of resolved.host into parentStamp. Called
/// just before the layer removes that component, for NoteRemoved.
void StampParent(tcResolved& resolved);

/// Tell the lookup cache that the layer itself has just created (NoteCreated) or removed
/// (NoteRemoved) the last component of resolved.host, so that the cached listing of its
/// directory stays in use. Call only after the change succeeded. When parentStamp is invalid
/// or no longer matches the cached listing, the listing is dropped and read again on the next
/// lookup: a missed or wrong note costs time, never a wrong answer.
void NoteCreated(const tcResolved& resolved);
void NoteRemoved(const tcResolved& resolved);

/// The same for the layer's own rename of the host path from to the host path to (which it
/// replaced, if anything stood there), with before the stamp of from's directory taken before
/// the rename: one stat for the two notes where both lie in one directory.
void NoteRenamed(const std::string& from, const std::string& to, const tcDirStamp& before);

/// Maps a DOS or host path to a host path with every name as written, for a first try that
/// needs no lookup: where the result names an existing entry, Resolve gives that same path. 0,
/// or an errno value as Resolve.
int MapAsGiven(const char* path, std::string& hostPath);

/// Whether path names a directory, links followed.
bool IsDirectory(const std::string& path);

/// Whether an entry named path exists itself (a link to nothing counts).
bool Exists(const std::string& path);

/// A stream over an open descriptor in an fopen mode, DOS text mode ("t" or neither) included, as
/// crt::fopen gives it. The stream owns the descriptor; on failure (errno set) it is closed.
FILE* OpenDescriptorStream(int descriptor, const char* mode);

/// The process's drive table and DOS current directory, read on first use.
const drives::tcDriveTable& Table();
drives::tcDriveTable& MutableTable();
const std::string& DosCwd();
void SetDosCwd(std::string dosCwd);

/// The process's own working directory on the host ("/" when it cannot be read).
std::string HostWorkingDirectory();

/// The DOS name of a host path by the process's table; the root of its first drive when no
/// drive covers it.
std::string DosNameOfHost(const std::string& hostPath);

} // namespace host
