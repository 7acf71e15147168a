// How the install's messages name a DOS path on this machine: by its host path beside it.
#pragma once

#include <string>

/// The host path that the DOS (or host) path names, without a trailing '/' unless it is "/";
/// "" when it names none (an unmapped drive, a path too long).
std::string HostPathOf(const std::string& path);

/// A DOS path with its host path beside it, "c:\halven\ (/home/u/halven)"; the DOS path alone
/// when hostPath is empty or the same text.
std::string WithHostPath(const std::string& dosPath, const std::string& hostPath);

/// WithHostPath with the host path the DOS path names (HostPathOf).
std::string WithHostPath(const std::string& dosPath);
