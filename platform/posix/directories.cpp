// The directory operations over DOS paths: the current directory (chdir, getcwd), mkdir,
// remove and rmdir, each keeping the lookup cache current.
#include "platform/crt.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace crt {
namespace {

int Fail(int error) {
    errno = error;
    return -1;
}

} // namespace

int chdir(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    // A directory on an image drive becomes current in DOS form only: the host cannot enter it.
    const bool onImage = cdimage::OnImage(resolved.host);
    if (onImage) {
        cdimage::tcEntry entry;
        if (const int error = cdimage::StatOnImage(resolved.host, entry))
            return Fail(error);
        if (!entry.directory)
            return Fail(ENOTDIR);
    } else if (::chdir(resolved.host.c_str()) != 0) {
        return -1;
    }
    if (onImage && resolved.isHostPath) {
        host::SetDosCwd(host::DosNameOfHost(resolved.host));
        return 0;
    }
    host::SetDosCwd(resolved.isHostPath ? host::DosNameOfHost(host::HostWorkingDirectory())
                                        : drives::DosText(resolved.dos));
    return 0;
}

char* getcwd(char* buf, int maxlen) {
    if (!buf || maxlen < 1) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string& dosCwd = host::DosCwd();
    if (dosCwd.size() + 1 > static_cast<std::size_t>(maxlen)) {
        buf[0] = '\0';
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(buf, dosCwd.c_str(), dosCwd.size() + 1);
    return buf;
}

int mkdir(const char* path) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    if (cdimage::OnImage(resolved.host))
        return Fail(EROFS);
    if (::mkdir(resolved.host.c_str(), 0777) != 0)
        return -1;
    host::NoteCreated(resolved);
    return 0;
}

namespace {

/// Removes a file (unlink) or an empty directory (rmdir) and keeps the lookup cache current.
int RemoveEntry(const char* path, int (*removeHost)(const char*)) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return Fail(error);
    if (cdimage::OnImage(resolved.host))
        return Fail(EROFS);
    host::StampParent(resolved);
    if (removeHost(resolved.host.c_str()) != 0)
        return -1;
    host::NoteRemoved(resolved);
    return 0;
}

} // namespace

int remove(const char* path) {
    return RemoveEntry(path, ::unlink);
}

int rmdir(const char* path) {
    return RemoveEntry(path, ::rmdir);
}

} // namespace crt
