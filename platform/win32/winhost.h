// Shared by the Windows implementation files: system error codes as C run-time error numbers,
// and the path texts the layer checks before it hands a path to the system.
#pragma once

#include <string>

namespace winhost {

/// The C run-time error number for a Win32 error code (ERROR_FILE_NOT_FOUND -> ENOENT, ...);
/// EIO for a code without a closer match.
int ErrnoOf(unsigned long win32Error);

/// Sets errno from the thread's last Win32 error and answers -1.
int FailFromSystem();

/// Sets errno and answers -1.
int Fail(int error);

/// 0 for a path the system may be given, else the errno value: EINVAL for null, ENOENT for an
/// empty path, ENAMETOOLONG for one over 259 characters.
int CheckPath(const char* path);

/// The full Windows path of path (made absolute against the current directory, "." and ".."
/// applied, '/' turned into '\'), or empty with errno set.
std::string FullPath(const char* path);

/// True when path names an existing directory.
bool IsDirectory(const std::string& path);

/// True for a letter (either case) this process made a substitute drive of as a CD drive
/// (drives::SetDrive with cdrom): GetDriveTypeA and the drive table answer it as one.
bool IsSubstitutedCd(char letter);

} // namespace winhost
