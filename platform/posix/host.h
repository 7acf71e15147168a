// Shared by the host implementation files: the process's drive state, path resolution and the
// cache of directory listings behind the case-blind lookup.
#pragma once

#include "platform/drives.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

/// A time as a file system stamps it: seconds and nanoseconds since 1970.
struct tcTimeStamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const tcTimeStamp&) const = default;
};

/// What one stat of a directory tells of its state: when any field differs, it changed.
struct tcDirStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    tcTimeStamp modified;
    tcTimeStamp changed;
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
/// ENAMETOOLONG (over 259 characters). Components that exist with the name given are kept;
/// otherwise the first entry of the directory that matches without regard to ASCII case is
/// taken; from the first component that matches nothing on, the names stay as given.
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

/// Whether every change to a directory made at or after the coarse clock reading now gets a
/// modification time different from modified. False while now is within the timestamp tick of
/// modified, or within the file system's granularity, which is judged from modified itself
/// (whole seconds: two seconds, as FAT stamps). Only such listings are trusted unchecked.
bool IsTickOver(tcTimeStamp modified, tcTimeStamp now);

/// A stream over an open descriptor in an fopen mode, DOS text mode ("t" or neither) included, as
/// crt::fopen gives it. The stream owns the descriptor; on failure (errno set) it is closed.
FILE* OpenDescriptorStream(int descriptor, const char* mode);

/// The process's drive table and DOS current directory.
const drives::tcDriveTable& Table();
drives::tcDriveTable& MutableTable();
const std::string& DosCwd();

} // namespace host
