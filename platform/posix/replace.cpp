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
#include <sys/syscall.h>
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

/// What stands at a target path: whether it may be replaced by a file (it does not exist, or is
/// a regular file or a link; never a directory, a device, a pipe or a socket) and the permission
/// bits the replacement takes (those of a regular file there, else a new file's).
struct tcTarget {
    int refusal = 0;     ///< 0, or the errno value that refuses the replacement
    bool exists = false; ///< an entry of that name is there
    mode_t mode = 0;     ///< the replacement's bits
};

/// Looks at the resolved target: with one lstat, or none when the resolution itself found the
/// name missing (its parent stamp is valid then).
tcTarget LookAt(const host::tcResolved& target) {
    tcTarget look;
    look.mode = NewFileMode();
    if (target.parentStamp.valid)
        return look;
    struct stat info;
    if (::lstat(target.host.c_str(), &info) != 0) {
        look.refusal = errno == ENOENT ? 0 : errno;
        return look;
    }
    look.exists = true;
    if (S_ISREG(info.st_mode))
        look.mode = info.st_mode & 0777;
    else if (!S_ISLNK(info.st_mode))
        look.refusal = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return look;
}

/// The stamp of the directory holding the target, for a note of the layer's own change there:
/// the resolution's when it took one, else a stat now.
host::tcResolved Stamped(const host::tcResolved& target, const std::string& hostPath) {
    host::tcResolved resolved;
    resolved.host = hostPath;
    if (target.parentStamp.valid)
        resolved.parentStamp = target.parentStamp;
    else
        host::StampParent(resolved);
    return resolved;
}

/// fchmodat2 (Linux 6.6), the one call that changes a file's bits by name without following a
/// link; its number is the same on every architecture.
constexpr long FCHMODAT2 = 452;

/// Gives the file its final bits without following a link: in one call where the kernel has
/// fchmodat2, else through a descriptor. 0 or an errno value.
int SetModeByName(const std::string& tempPath, mode_t mode) {
    if (::syscall(FCHMODAT2, AT_FDCWD, tempPath.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    // A kernel without the call says ENOSYS; some sandboxes refuse calls they do not know with
    // EPERM, which the descriptor's way then answers again if it is meant.
    if (errno != ENOSYS && errno != EPERM)
        return errno;
    const int descriptor = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    const int error = ::fchmod(descriptor, mode) != 0 ? errno : 0;
    ::close(descriptor);
    return error;
}

/// Gives the file its final bits and, when `sync` is set, writes its data to the disk first: 0
/// or an errno value.
int SyncAndSetMode(const std::string& tempPath, mode_t mode, bool sync) {
    if (!sync)
        return SetModeByName(tempPath, mode);
    const int descriptor = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    int error = 0;
    if (::fsync(descriptor) != 0 || ::fchmod(descriptor, mode) != 0)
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
        error = LookAt(target).refusal;
    if (error != 0) {
        errno = error;
        return nullptr;
    }
    std::string name = target.host + TEMP_SUFFIX;
    host::tcResolved created = Stamped(target, name);
    // Created exclusively with owner-only bits; the descriptor is the stream's, so nothing can
    // come between the creation and the writes.
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    created.host = name;
    host::NoteCreated(created);
    FILE* file = host::OpenDescriptorStream(descriptor, mode);
    if (!file) {
        const int openError = errno;
        host::StampParent(created);
        ::unlink(name.c_str());
        host::NoteRemoved(created);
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
    tcTarget look;
    if (error == 0) {
        look = LookAt(target);
        error = look.refusal;
    }
    // Only a file that is there can be lost when the system stops between the rename and the
    // writing of the new data; a new name needs no waiting for the disk.
    const bool replacing = error == 0 && look.exists;
    if (error == 0)
        error = SyncAndSetMode(temp, look.mode, replacing);
    // The temporary file lies beside the target: the resolution's stamp of the target's
    // directory is the stamp before the rename too.
    const host::tcResolved before = Stamped(target, temp);
    if (error == 0 && ::rename(temp.c_str(), target.host.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        host::NoteRemoved(before);
        return Fail(error);
    }
    host::NoteRenamed(temp, target.host, before.parentStamp);
    if (replacing)
        SyncDirectory(DirectoryOf(target.host));
    return 0;
}

} // namespace crt
