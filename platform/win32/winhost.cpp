// System error codes as C run-time error numbers, and the path checks of the layer.
#include "platform/win32/winhost.h"

#include "platform/win32/windows_api.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstring>

namespace winhost {

// Turns Win32 failures into C run-time errno values and vets paths before the system sees them.
// ErrnoOf maps several codes to one value; FailFromSystem feeds it the thread's last error, so it
// has to run straight after the failed call, before another API call can replace that error.
// CheckPath just returns the errno value, while FullPath stores it and answers with an empty
// string.
int ErrnoOf(unsigned long win32Error) {
    switch (win32Error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        return ENOEXEC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

int FailFromSystem() {
    errno = ErrnoOf(::GetLastError());
    return -1;
}

int Fail(int error) {
    errno = error;
    return -1;
}

int CheckPath(const char* path) {
    if (path == nullptr)
        return EINVAL;
    const std::size_t length = std::strlen(path);
    if (length == 0)
        return ENOENT;
    // 259 characters and the terminating null fill a buffer of 260, so a length of 259 passes and
    // 260 is refused.
    if (length > 259)
        return ENAMETOOLONG;
    return 0;
}

std::string FullPath(const char* path) {
    if (const int error = CheckPath(path)) {
        errno = error;
        return {};
    }
    char full[win32::MAX_PATH];
    const DWORD length = ::GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0) {
        FailFromSystem();
        return {};
    }
    // For a buffer that is too small the call returns the size it needs, not a length. A short
    // relative path can still end here once the current directory is put in front of it.
    if (length >= sizeof full) {
        errno = ENAMETOOLONG;
        return {};
    }
    return std::string(full, length);
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // The invalid value has all bits set, so the directory bit alone would make a missing path
    // look like a directory.
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace winhost
