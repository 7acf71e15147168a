// The attributes of one directory entry itself, links not followed, for removals that must never
// reach through a link.
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"
#include "platform/win32.h"

#include <cerrno>
#include <sys/stat.h>

namespace win32 {

// Resolves a DOS name to its host path and derives Win32 attribute bits from the CD image's entry
// or from lstat, with errno set on failure.
DWORD GetFileAttributesA(LPCSTR fileName) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(fileName, resolved)) {
        errno = error;
        return INVALID_FILE_ATTRIBUTES;
    }
    if (cdimage::OnImage(resolved.host)) {
        cdimage::tcEntry entry;
        if (const int error = cdimage::StatOnImage(resolved.host, entry)) {
            errno = error;
            return INVALID_FILE_ATTRIBUTES;
        }
        return entry.directory ? FILE_ATTRIBUTE_DIRECTORY
                               : FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY;
    }
    struct stat info;
    if (::lstat(resolved.host.c_str(), &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    // Links are tested first and carry no directory bit, so a caller that descends into
    // directories does not follow one.
    if (S_ISLNK(info.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit counts: mode 0444 is read-only, 0200 is not.
    return (info.st_mode & S_IWUSR) != 0 ? FILE_ATTRIBUTE_NORMAL
                                         : FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY;
}

} // namespace win32
