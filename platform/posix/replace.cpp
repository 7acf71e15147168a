// crt::opentemp and crt::replacefile: a file is rewritten by writing a new one beside it and
// renaming that over the old one, so a failure part way never leaves the old one cut short.
#include "platform/crt.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace crt {
namespace {

/// What mkostemp replaces by a unique text.
constexpr const char* TEMP_SUFFIX = ".hmnew.XXXXXX";

std::string DirectoryOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

/// The process's umask, read from /proc, where reading does not change it; only without /proc
/// is it set and put back.
mode_t ReadUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            }
        }
        std::fclose(status);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

/// The permission bits a file created now gets: 0666 less the umask. The installer never
/// changes its umask, so it is read once rather than for every file of a tree copy.
mode_t NewFileMode() {
    static const mode_t mask = ReadUmask();
    return 0666 & ~mask;
}

/// The bits the replacement takes: those of the regular file at hostPath, else a new file's.
mode_t ReplacementMode(const std::string& hostPath) {
    struct stat info;
    if (::lstat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 0777;
    return NewFileMode();
}

/// 0 when hostPath may be replaced: it does not exist, or is a regular file or a link. Anything
/// else (a directory, a device, a pipe, a socket) is never replaced by a file.
int CheckReplaceable(const std::string& hostPath) {
    struct stat info;
    if (::lstat(hostPath.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

/// The directory holding hostPath as it stands now, for a note of the layer's own change.
host::tcResolved Stamped(const std::string& hostPath) {
    host::tcResolved resolved;
    resolved.host = hostPath;
    host::StampParent(resolved);
    return resolved;
}

/// Tells the lookup cache that hostPath was created or removed since before was stamped, so a
/// cached listing of its directory stays in use; without a stamp the listing is read again.
void NoteCreated(host::tcResolved before, const std::string& hostPath) {
    before.host = hostPath;
    host::NoteCreated(before);
}
void NoteRemoved(host::tcResolved before, const std::string& hostPath) {
    before.host = hostPath;
    host::NoteRemoved(before);
}

/// Gives the file its final bits and, when `sync` is set, writes its data to the disk first: 0
/// or an errno value.
int SyncAndSetMode(const std::string& tempPath, mode_t mode, bool sync) {
    const int descriptor = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    int error = 0;
    if ((sync && ::fsync(descriptor) != 0) || ::fchmod(descriptor, mode) != 0)
        error = errno;
    ::close(descriptor);
    return error;
}

/// Makes a rename durable; a directory that cannot be synced (some file systems) is no failure.
void SyncDirectory(const std::string& dir) {
    const int descriptor = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

int Fail(int error) {
    errno = error;
    return -1;
}

} // namespace

FILE* opentemp(const char* path, const char* mode, std::string& tempPath) {
    if (!mode || mode[0] != 'w') {
        errno = EINVAL;
        return nullptr;
    }
    if (path && !path[0]) {
        errno = ENOENT;
        return nullptr;
    }
    host::tcResolved target;
    int error = host::Resolve(path, target);
    if (error == 0)
        error = CheckReplaceable(target.host);
    if (error != 0) {
        errno = error;
        return nullptr;
    }
    std::string name = target.host + TEMP_SUFFIX;
    const host::tcResolved before = Stamped(name);
    // Created exclusively with owner-only bits; the descriptor is the stream's, so nothing can
    // come between the creation and the writes.
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    NoteCreated(before, name);
    FILE* file = host::OpenDescriptorStream(descriptor, mode);
    if (!file) {
        const int openError = errno;
        const host::tcResolved created = Stamped(name);
        ::unlink(name.c_str());
        NoteRemoved(created, name);
        errno = openError;
        return nullptr;
    }
    tempPath = std::move(name);
    return file;
}

int replacefile(const char* tempPath, const char* path) {
    if (!tempPath || !tempPath[0])
        return Fail(tempPath ? ENOENT : EINVAL);
    const std::string temp = tempPath;
    host::tcResolved target;
    int error = host::Resolve(path, target);
    if (error == 0)
        error = CheckReplaceable(target.host);
    // Only a file that is there can be lost when the system stops between the rename and the
    // writing of the new data; a new name needs no waiting for the disk.
    const bool replacing = error == 0 && host::Exists(target.host);
    if (error == 0)
        error = SyncAndSetMode(temp, ReplacementMode(target.host), replacing);
    const host::tcResolved before = Stamped(temp);
    if (error == 0 && ::rename(temp.c_str(), target.host.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        NoteRemoved(before, temp);
        return Fail(error);
    }
    // The rename took the temporary name away and, unless it replaced a file, added the
    // target's; the second note starts from the stamp the first one left.
    NoteRemoved(before, temp);
    if (!replacing)
        NoteCreated(Stamped(target.host), target.host);
    if (replacing)
        SyncDirectory(DirectoryOf(target.host));
    return 0;
}

} // namespace crt
