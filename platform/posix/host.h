// Shared by the host implementation files: the process's drive state and path resolution.
#pragma once

#include "platform/drives.h"

#include <string>

namespace host {

/// A path resolved for the host.
struct tcResolved {
    std::string host;        ///< the host path, existing components with their names on disk
    bool isHostPath = false; ///< the path was given as a host path ("/...")
    drives::tcDosName dos;   ///< for a DOS path: its drive and components as found on disk
};

/// Resolves a DOS or host path: 0, or EINVAL (null), ENOENT (empty, unmapped drive),
/// ENAMETOOLONG (over 259 characters).
int Resolve(const char* path, tcResolved& out);

/// The process's drive table and DOS current directory.
const drives::tcDriveTable& Table();
drives::tcDriveTable& MutableTable();
const std::string& DosCwd();

} // namespace host
