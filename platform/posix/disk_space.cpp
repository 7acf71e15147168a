// Free space of the file system that holds a directory, for the installer's check before copying.
#include "platform/posix/host.h"
#include "platform/win32.h"

#include <cerrno>
#include <string>
#include <sys/statvfs.h>

namespace win32 {

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(directoryName, resolved)) {
        errno = error;
        return FALSE;
    }
    // The install directory is often still to be created: its file system is its nearest
    // existing ancestor's.
    std::string path = resolved.host;
    struct statvfs info;
    while (::statvfs(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return FALSE;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1) {
            errno = ENOENT;
            return FALSE;
        }
        path.erase(slash == 0 ? 1 : slash);
    }
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = static_cast<std::uint64_t>(info.f_bavail) * unit;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = static_cast<std::uint64_t>(info.f_blocks) * unit;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = static_cast<std::uint64_t>(info.f_bfree) * unit;
    return TRUE;
}

} // namespace win32
