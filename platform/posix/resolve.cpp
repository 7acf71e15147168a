// Path resolution: DOS and host paths to the host paths the file operations use, existing
// names found without regard to case through the listing cache, and the layer's notes of its
// own changes that keep that cache in use.
#include "platform/drives.h"
#include "platform/posix/host.h"
#include "platform/posix/lookup_cache.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {
namespace {

std::string JoinHost(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The host directory holding the last component of a joined host path, and that component.
std::pair<std::string, std::string> SplitLast(const std::string& hostPath) {
    const std::size_t cut = hostPath.find_last_of('/');
    if (cut == std::string::npos || cut + 1 == hostPath.size())
        return {};
    return {hostPath.substr(0, cut == 0 ? 1 : cut), hostPath.substr(cut + 1)};
}

// The first case-blind match of name in dir as the cache found it, reading dir if it did not.
std::string FirstMatch(const tcMatch& match, const std::string& dir, const std::string& name) {
    return match.listed || match.scanned ? match.first : ScanDirectory(dir, name);
}

// Resolves components from first on below base: each is kept if it exists as given, else
// replaced by its case-blind match; from the first that matches nothing on, the rest stay as
// given. parentStamp is left valid when the last component matched nothing.
void WalkComponents(std::string& base, std::vector<std::string>& components, std::size_t first,
                    tcDirStamp& parentStamp) {
    bool lookUp = true;
    for (std::size_t i = first; i < components.size(); ++i) {
        std::string& component = components[i];
        if (lookUp && !Exists(JoinHost(base, component))) {
            const tcProbe probe = Probe(base);
            const std::string onDisk =
                FirstMatch(lookup::Find(base, component, probe, true), base, component);
            if (onDisk.empty()) {
                lookUp = false;
                if (i + 1 == components.size())
                    parentStamp = probe.stamp;
            } else {
                component = onDisk;
            }
        }
        base = JoinHost(base, component);
    }
}

// The resolution WalkComponents gives, with fewer system calls in the common cases. When the
// directory holding the last component exists as given (one stat, which also checks a cached
// listing of it), so does every component before it, and only the last needs a decision.
//
// With a current listing of that directory, the listing decides alone when no entry matches
// the name without case (the name stays as given either way) or exactly one matches with the
// very name given; otherwise an lstat asks whether the name as given exists, as the walk does.
// Without one, the lstat comes first, so that names that exist as given (the sources of a
// copy) or lie in a directory others keep changing cost no reading of the directory.
void ResolveComponents(const std::string& root, std::vector<std::string>& components,
                       std::string& hostPath, tcDirStamp& parentStamp) {
    hostPath = root;
    if (components.empty())
        return;
    std::string parent = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        parent = JoinHost(parent, components[i]);
    std::string& last = components.back();
    const std::string full = JoinHost(parent, last);
    const bool single = components.size() == 1;

    std::optional<tcProbe> probe;
    if (lookup::Has(parent)) {
        probe = Probe(parent);
        if (single || probe->stamp.valid) {
            const tcMatch match = lookup::Find(parent, last, *probe, false);
            if (match.listed) {
                hostPath = full;
                if (match.first.empty())
                    parentStamp = probe->stamp;
                else if ((match.alike != 1 || match.first != last) && !Exists(full))
                    hostPath = JoinHost(parent, last = match.first);
                return;
            }
        }
    }
    if (Exists(full)) {
        hostPath = full;
        return;
    }
    if (!probe)
        probe = Probe(parent);
    if (!single && !probe->stamp.valid) {
        WalkComponents(hostPath, components, 0, parentStamp);
        return;
    }
    const std::string onDisk = FirstMatch(lookup::Find(parent, last, *probe, true), parent, last);
    if (onDisk.empty())
        parentStamp = probe->stamp;
    else
        last = onDisk;
    hostPath = JoinHost(parent, last);
}

} // namespace

int Resolve(const char* path, tcResolved& out) {
    if (!path)
        return EINVAL;
    const std::size_t length = std::strlen(path);
    if (length > drives::MAX_DOS_PATH)
        return ENAMETOOLONG;
    if (length == 0)
        return ENOENT;
    out.parentStamp = {};
    if (path[0] == '/') {
        out.host = path;
        out.isHostPath = true;
        out.dos = {};
        return 0;
    }
    drives::tcDosName name;
    if (const int error = drives::SplitDosPath(DosCwd(), path, name))
        return error;
    const drives::tcDrive* drive = Table().Find(name.drive);
    if (!drive)
        return ENOENT;
    ResolveComponents(drive->root, name.components, out.host, out.parentStamp);
    out.isHostPath = false;
    out.dos = std::move(name);
    return 0;
}

void StampParent(tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    resolved.parentStamp = dir.empty() ? tcDirStamp{} : StampOf(dir);
}

void NoteCreated(const tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    if (dir.empty())
        return;
    lookup::Created(dir, name, resolved.parentStamp);
    // A directory made anew where one was removed may have the old one's inode.
    lookup::Forget(resolved.host);
}

void NoteRemoved(const tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    if (dir.empty())
        return;
    lookup::Removed(dir, name, resolved.parentStamp);
    lookup::Forget(resolved.host);
}

void NoteRenamed(const std::string& from, const std::string& to, const tcDirStamp& before) {
    const auto [fromDir, fromName] = SplitLast(from);
    const auto [toDir, toName] = SplitLast(to);
    if (fromDir.empty() || toDir.empty())
        return;
    if (fromDir == toDir) {
        lookup::Renamed(fromDir, fromName, toName, before);
    } else {
        lookup::Forget(fromDir);
        lookup::Forget(toDir);
    }
    lookup::Forget(from);
    lookup::Forget(to);
}

int MapAsGiven(const char* path, std::string& hostPath) {
    if (!path)
        return EINVAL;
    if (!path[0])
        return ENOENT;
    return drives::DosToHost(Table(), DosCwd(), path, hostPath);
}

} // namespace host

namespace drives {

int ResolveHostPath(const char* path, std::string& hostPath) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return error;
    hostPath = std::move(resolved.host);
    return 0;
}

} // namespace drives
