// crt::opentemp, crt::replacefile, crt::opentempstream and crt::committemp: a file is rewritten
// by writing a new one beside it and renaming that over the old one, so a failure part way never
// leaves the old one cut short; a new file is written without a name and linked in once whole.
#include "platform/crt.h"
#include "platform/posix/host.h"
#include "platform/posix/lookup_cache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

/// Removes a named temporary file that will not take its place, and notes it.
void RemoveNamed(const std::string& temp) {
    host::tcResolved removed;
    removed.host = temp;
    host::StampParent(removed);
    ::unlink(temp.c_str());
    host::NoteRemoved(removed);
}

/// The devices whose file systems refused a file without a name: the named way at once there.
class tcUnnamedRefusals {
public:
    bool Refused(std::uint64_t device) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return all_ || std::find(devices_.begin(), devices_.end(), device) != devices_.end();
    }
    void Refuse(std::uint64_t device) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (devices_.size() < 64)
            devices_.push_back(device);
    }
    /// The host cannot give an unnamed file a name (no /proc, links refused): not tried again.
    void RefuseAll() {
        const std::lock_guard<std::mutex> lock(mutex_);
        all_ = true;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint64_t> devices_;
    bool all_ = false;
};

tcUnnamedRefusals& UnnamedRefusals() {
    static tcUnnamedRefusals refusals;
    return refusals;
}

/// A file without a name (O_TMPFILE) in the directory `where` names from `at` (as openat
/// takes them), open for reading and writing with a new file's bits; -1 where the host or the
/// file system refuses one (then noted for the device) or it cannot be made for any other
/// reason, which the named way then reports.
int OpenUnnamed(int at, const char* where, std::uint64_t device) {
    if (UnnamedRefusals().Refused(device))
        return -1;
    const int descriptor = ::openat(at, where, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // A kernel without O_TMPFILE sees a directory opened for writing (EISDIR); a file system
    // without it says EOPNOTSUPP.
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        UnnamedRefusals().Refuse(device);
    return descriptor;
}

/// The directory new files are written into, kept open (O_PATH) from one file to the next, so
/// that making, checking and linking a new file there walk no path however deep it lies. The
/// descriptor is only handed out while a stat of the directory's path, just made, shows the
/// very directory it holds. One per thread: a tree copy writes one file at a time.
class tcDirectorySlot {
public:
    ~tcDirectorySlot() { Clear(); }

    /// A descriptor of dir, owned by the slot, when stamp (of a stat of dir just made) is that
    /// of the directory it holds or of one opened now; -1 otherwise.
    int Descriptor(const std::string& dir, const host::tcDirStamp& stamp) {
        if (descriptor_ >= 0 && dir_ == dir && device_ == stamp.device && inode_ == stamp.inode)
            return descriptor_;
        Clear();
        const int opened = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
            return -1;
        const host::tcDirStamp now = host::StampOfDescriptor(opened);
        if (!now.valid || now.device != stamp.device || now.inode != stamp.inode) {
            ::close(opened); // another directory took the name since the stat
            return -1;
        }
        dir_ = dir;
        device_ = stamp.device;
        inode_ = stamp.inode;
        descriptor_ = opened;
        return descriptor_;
    }

    /// The descriptor kept for dir, or -1.
    int Kept(const std::string& dir) const { return dir_ == dir ? descriptor_ : -1; }

    /// Closes the descriptor held.
    void Clear() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
        dir_.clear();
    }

private:
    std::string dir_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    int descriptor_ = -1;
};

thread_local tcDirectorySlot g_directory;

/// An unnamed file opentempstream made on this thread, for its committemp: the target as
/// resolved then, so that the commit need not resolve it again.
struct tcPendingUnnamed {
    FILE* stream = nullptr;
    std::string path;   ///< as given to opentempstream
    std::string dosCwd; ///< the current directory then, which a relative path depends on
    std::string host;   ///< the target's host path
    std::string dir;    ///< its directory
    std::string name;   ///< its last name
};

/// The last few unnamed files opentempstream made on this thread (a tree copy opens the next
/// files before it commits the one before); the oldest makes room for a new one.
constexpr std::size_t PENDING_KEPT = 8;
thread_local tcPendingUnnamed g_pending[PENDING_KEPT];
thread_local std::size_t g_pendingNext = 0;

/// How an unnamed file gets its name: linkat with AT_EMPTY_PATH where the process may (it needs
/// CAP_DAC_READ_SEARCH), else through its /proc/self/fd link.
enum class tcLinkWay { UNTRIED, EMPTY_PATH, PROC };
std::atomic<tcLinkWay> g_linkWay{tcLinkWay::UNTRIED};

/// Gives the unnamed file open as descriptor the name `name` names from `at` (as linkat takes
/// them): 0 or an errno value (EEXIST when the name is taken).
int LinkUnnamed(int descriptor, int at, const char* name) {
    const tcLinkWay way = g_linkWay.load(std::memory_order_relaxed);
    if (way != tcLinkWay::PROC) {
        if (::linkat(descriptor, "", at, name, AT_EMPTY_PATH) == 0) {
            g_linkWay.store(tcLinkWay::EMPTY_PATH, std::memory_order_relaxed);
            return 0;
        }
        // Without the capability the call answers ENOENT (older kernels) or EPERM.
        if (errno != ENOENT && errno != EPERM)
            return errno;
    }
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    if (::linkat(AT_FDCWD, link, at, name, AT_SYMLINK_FOLLOW) != 0)
        return errno;
    g_linkWay.store(tcLinkWay::PROC, std::memory_order_relaxed);
    return 0;
}

/// Writes the whole content of the file open as `from` into a new named temporary file beside
/// target (as opentemp makes it), for replacefile; named receives its host path. 0 or an errno
/// value, nothing left behind then.
int CopyToNamed(int from, const std::string& target, std::string& named) {
    std::string name = target + TEMP_SUFFIX;
    host::tcResolved created;
    created.host = target;
    host::StampParent(created);
    const int to = ::mkostemp(name.data(), O_CLOEXEC);
    if (to < 0)
        return errno;
    created.host = name;
    host::NoteCreated(created);
    int error = 0;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(from, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : 0;
            break;
        }
        ssize_t written = 0;
        while (written < count) {
            const ssize_t step =
                ::write(to, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                error = step < 0 ? errno : EIO;
                break;
            }
            written += step;
        }
        if (error != 0)
            break;
        offset += count;
    }
    if (::close(to) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        RemoveNamed(name);
        return error;
    }
    named = std::move(name);
    return 0;
}

/// opentemp and opentempstream: an unnamed file where `unnamed` allows and the target names
/// nothing, else a named one beside the target.
FILE* OpenReplacement(const char* path, const char* mode, std::string& tempPath, bool unnamed) {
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
    tcTarget look;
    if (error == 0) {
        look = LookAt(target);
        error = look.refusal;
    }
    if (error != 0) {
        errno = error;
        return nullptr;
    }
    // Only a binary stream has the descriptor that committemp links.
    if (unnamed && !look.exists && target.parentStamp.valid && std::strchr(mode, 'b')) {
        std::string dir = DirectoryOf(target.host);
        const int at = g_directory.Descriptor(dir, target.parentStamp);
        const int descriptor = at >= 0
                                   ? OpenUnnamed(at, ".", target.parentStamp.device)
                                   : OpenUnnamed(AT_FDCWD, dir.c_str(), target.parentStamp.device);
        if (descriptor >= 0) {
            FILE* file = host::OpenDescriptorStream(descriptor, mode);
            if (file) {
                tempPath.clear();
                for (tcPendingUnnamed& other : g_pending)
                    if (other.stream == file)
                        other.stream = nullptr; // a stream closed without a commit before
                tcPendingUnnamed& pending = g_pending[g_pendingNext];
                g_pendingNext = (g_pendingNext + 1) % PENDING_KEPT;
                pending.stream = file;
                pending.path = path;
                pending.dosCwd = host::DosCwd();
                pending.name = target.host.substr(target.host.find_last_of('/') + 1);
                pending.host = std::move(target.host);
                pending.dir = std::move(dir);
            }
            return file;
        }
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
        RemoveNamed(name);
        errno = openError;
        return nullptr;
    }
    tempPath = std::move(name);
    return file;
}

/// The commit of an unnamed file opentempstream made lately on this thread, through the
/// directory descriptor kept for it: the name is checked in the listing that a stat of the
/// descriptor shows current, linked there, and the listing told of the link with a second stat
/// of the descriptor. True when this decided the commit (error then 0 or an errno value, the
/// stream closed); false, with nothing done, when the commit has to go the way of the path:
/// another stream or path, no descriptor kept, the name taken or not known to be free, or a
/// link refused.
bool CommitThroughDirectory(FILE* stream, int descriptor, const char* path, int& error) {
    tcPendingUnnamed* found = nullptr;
    for (tcPendingUnnamed& pending : g_pending)
        if (pending.stream == stream)
            found = &pending;
    if (!found)
        return false;
    tcPendingUnnamed& pending = *found;
    pending.stream = nullptr;
    const int at = g_directory.Kept(pending.dir);
    if (at < 0 || !path || pending.path != path || pending.dosCwd != host::DosCwd())
        return false;
    const host::tcProbe probe = host::ProbeDescriptor(at);
    const host::tcMatch match = host::lookup::Find(pending.dir, pending.name, probe, true);
    if (!(match.listed || match.scanned) || !match.first.empty())
        return false;
    if (LinkUnnamed(descriptor, at, pending.name.c_str()) != 0)
        return false;
    const host::tcDirStamp after = host::StampOfDescriptor(at);
    host::lookup::Created(pending.dir, pending.name, probe.stamp, &after);
    host::lookup::Forget(pending.host);
    errno = 0;
    error = 0;
    if (std::fclose(stream) != 0) {
        error = errno != 0 ? errno : EIO;
        RemoveNamed(pending.host);
    }
    return true;
}

} // namespace

FILE* opentemp(const char* path, const char* mode, std::string& tempPath) {
    return OpenReplacement(path, mode, tempPath, false);
}

FILE* opentempstream(const char* path, const char* mode, std::string& tempPath) {
    return OpenReplacement(path, mode, tempPath, true);
}

void closetempdir() {
    g_directory.Clear();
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

int committemp(FILE* stream, const char* tempPath, const char* path) {
    if (!stream)
        return Fail(EINVAL);
    if (tempPath && tempPath[0]) {
        errno = 0;
        if (std::fclose(stream) != 0) {
            const int error = errno != 0 ? errno : EIO;
            RemoveNamed(tempPath);
            return Fail(error);
        }
        return replacefile(tempPath, path);
    }
    // The unnamed file: what the stream holds goes first, so that the name is only ever given
    // to the whole file.
    errno = 0;
    if (std::fflush(stream) != 0) {
        const int error = errno != 0 ? errno : EIO;
        std::fclose(stream);
        return Fail(error);
    }
    const int descriptor = ::fileno(stream);
    int error = 0;
    if (descriptor >= 0 && CommitThroughDirectory(stream, descriptor, path, error))
        return error == 0 ? 0 : Fail(error);
    host::tcResolved target;
    error = descriptor < 0 ? EBADF : host::Resolve(path, target);
    tcTarget look;
    if (error == 0) {
        look = LookAt(target);
        error = look.refusal;
    }
    if (error != 0) {
        std::fclose(stream);
        return Fail(error);
    }
    bool linkRefused = false;
    if (!look.exists) {
        // The resolution found the name missing: its stamp of the directory is the one before
        // the link.
        error = LinkUnnamed(descriptor, AT_FDCWD, target.host.c_str());
        if (error == 0) {
            host::NoteCreated(target);
            errno = 0;
            if (std::fclose(stream) == 0)
                return 0;
            error = errno != 0 ? errno : EIO;
            RemoveNamed(target.host);
            return Fail(error);
        }
        linkRefused = error != EEXIST;
    }
    // The name was taken meanwhile, or cannot be given: the bytes go to a named file, which
    // replaces whatever stands there as any replacement does.
    std::string named;
    error = CopyToNamed(descriptor, target.host, named);
    std::fclose(stream);
    if (error != 0)
        return Fail(error);
    if (linkRefused)
        UnnamedRefusals().RefuseAll();
    return replacefile(named.c_str(), path);
}

} // namespace crt
