// The process's drive table, its DOS current directory, path resolution with its cache of
// directory listings, and the directory operations over them.
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

constexpr std::size_t MAX_DOS_PATH = 259;

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// Roots are kept canonical so that the process's directory, which the kernel reports with links
// resolved, is named by the drive the user meant.
std::string CanonicalRoot(const std::string& root) {
    char resolved[PATH_MAX];
    if (::realpath(root.c_str(), resolved))
        return resolved;
    return root;
}

std::string ReadMountInfo() {
    std::string text;
    if (FILE* file = std::fopen("/proc/self/mountinfo", "re")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

drives::tcDriveTable LoadTable() {
    drives::tcDriveSources sources;
    sources.home = HomeDirectory();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string upper = std::string("HMINSTALL_DRIVE_") + letter;
        const std::string lower =
            std::string("HMINSTALL_DRIVE_") + static_cast<char>(std::tolower(letter));
        const char* value = std::getenv(upper.c_str());
        if (!value)
            value = std::getenv(lower.c_str());
        if (value)
            sources.settings.emplace_back(letter, value);
    }
    sources.opticalMounts = drives::ParseOpticalMounts(ReadMountInfo());
    drives::tcDriveTable table = drives::BuildDriveTable(sources);
    for (const drives::tcDrive& drive : table.List())
        table.Set(drive.letter, CanonicalRoot(drive.root), drive.cdrom, drive.label);
    return table;
}

std::string HostWorkingDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer))
        return buffer;
    return "/";
}

std::string DosNameOfHost(const drives::tcDriveTable& table, const std::string& hostPath) {
    std::string dos;
    if (drives::HostToDos(table, hostPath, dos) == 0)
        return dos;
    const std::vector<drives::tcDrive> list = table.List();
    return list.empty() ? std::string("c:\\") : std::string{list.front().letter, ':', '\\'};
}

// Built on first use rather than at static construction: objects of other files constructed
// before this one (the settings record reads the current directory) may already need it.
struct tcState {
    drives::tcDriveTable table;
    std::string dosCwd;
};

tcState& State() {
    static tcState state = [] {
        tcState loaded{LoadTable(), {}};
        loaded.dosCwd = DosNameOfHost(loaded.table, HostWorkingDirectory());
        return loaded;
    }();
    return state;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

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

tcTimeStamp TimeOf(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

tcDirStamp StampOf(const struct stat& info) {
    tcDirStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.modified = TimeOf(info.st_mtim);
    stamp.changed = TimeOf(info.st_ctim);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.links = static_cast<std::uint64_t>(info.st_nlink);
    stamp.valid = true;
    return stamp;
}

// The kernel stamps changes with its coarse clock (or, on newer kernels, with a finer time that
// is never older than it), so this is the clock to compare modification times against.
tcTimeStamp CoarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return TimeOf(now);
}

// One look at a directory before it is searched: the clock first, then the stat.
struct tcProbe {
    tcTimeStamp clock;
    tcDirStamp stamp;
    bool isDirectory = false;
};

tcProbe Probe(const std::string& dir) {
    tcProbe probe;
    probe.clock = CoarseNow();
    struct stat info;
    if (::stat(dir.c_str(), &info) == 0) {
        probe.stamp = StampOf(info);
        probe.isDirectory = S_ISDIR(info.st_mode);
    }
    return probe;
}

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The cache of directory listings behind the case-blind lookup.
//
// A listing maps each folded name to the first entry readdir gave for it, and counts the
// entries that fold alike, so that removing one of several can be told apart from removing the
// only one. It is used while one stat of the directory gives the stamp it was taken with.
//
// Racy stamps. A directory's modification time moves in ticks of the kernel's coarse clock
// (and of the file system's granularity). A listing read during the tick of the directory's
// last change can miss an entry another process adds later in that same tick, and the stamp
// would not show it. So a listing is trusted unread only once it was taken after that tick:
// the coarse clock is read before the stat, and every change made after that reading is
// stamped at least that late (IsTickOver). A listing taken inside the tick answers the lookup
// it was read for; the next lookup reads the directory again.
//
// The layer's own changes. Creating or removing a name updates the listing and takes the stamp
// after the change, provided the stamp before it (from the stat of the lookup just made)
// matches the listing. The new stamp is in the current tick, so the racy case holds again:
// another process that adds an entry in the rest of that tick leaves the stamp unchanged, and
// one that changed the directory between our two stats looks like our own change. Reading the
// directory after each own change would make n creations in one directory cost O(n^2) again,
// so such a listing (or one read right after an own change, with nothing changed since) is
// trusted, and read once more by the first lookup after that tick is over and VERIFY_INTERVAL
// has passed since it was last read. An outside change hidden that way is seen within about
// VERIFY_INTERVAL (at once where the file system gives a change after a stat a finer stamp),
// for one reading per interval while the layer keeps changing the directory; reading once per
// tick instead cost the tree copy a few per cent. A listing that was racy before our own
// change stays untrusted: the change cannot vouch for what the reading may have missed.
//
// Memory: at most MAX_LISTINGS directories and MAX_NAMES names, the least recently used
// directories dropped first; a directory with more names than MAX_NAMES is searched as it is
// read and not kept.
// What the cache knows of the entries of a directory that match a name without regard to case.
struct tcMatch {
    bool listed = false;     ///< from a listing of the whole directory: first and alike are exact
    bool scanned = false;    ///< not listed, but first is what a reading of the directory found
    std::string first;       ///< the first matching entry in readdir order, or empty for none
    std::uint32_t alike = 0; ///< listed: how many entries match
};

tcMatch Listed(std::string first, std::uint32_t alike) {
    tcMatch match;
    match.listed = true;
    match.first = std::move(first);
    match.alike = alike;
    return match;
}

tcMatch Scanned(std::string first) {
    tcMatch match;
    match.scanned = true;
    match.first = std::move(first);
    return match;
}

// The first entry of dir whose name equals name without regard to case, or empty.
std::string ScanDirectory(const std::string& dir, const std::string& name) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(stream)) {
        if (crt::stricmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

class tcLookupCache {
public:
    /// The entries of dir that match name without regard to case, from a listing that the
    /// probe shows current; when there is none, dir is read anew if mayRead, else the answer
    /// is neither listed nor scanned. Not listed either when dir cannot be read or has too many
    /// names to keep (then scanned tells whether first was found by reading it).
    tcMatch Find(const std::string& dir, const std::string& name, const tcProbe& probe,
                 bool mayRead);
    /// Whether a listing of dir is kept, current or not.
    bool Has(const std::string& dir);
    void Created(const std::string& dir, const std::string& name, const tcDirStamp& before);
    void Removed(const std::string& dir, const std::string& name, const tcDirStamp& before);
    void Forget(const std::string& dir);

private:
    static constexpr std::size_t MAX_LISTINGS = 256;
    static constexpr std::size_t MAX_NAMES = 16384;
    static constexpr std::size_t MAX_OVERSIZED = 64;
    static constexpr std::int64_t VERIFY_INTERVAL_NS = 50000000;

    struct tcNameEntry {
        std::string onDisk;      ///< the first entry that folds to the key, in readdir order
        std::uint32_t alike = 0; ///< how many entries fold to the key
    };
    struct tcListing {
        std::unordered_map<std::string, tcNameEntry> names;
        tcDirStamp stamp;
        /// Set while a change in the tick of this modification time would not show in the
        /// stamp; cleared when the listing was read after that tick.
        std::optional<tcTimeStamp> openTick;
        tcTimeStamp readAt;      ///< the coarse clock just before the directory was last read
        bool ownChange = false;  ///< the stamp was taken after the layer's own change
        bool outsideSeen = true; ///< no outside change before that can be missing
        std::list<std::string>::iterator recent;
    };

    bool IsTrusted(const tcListing& listing, const tcProbe& probe) const;
    tcMatch Read(const std::string& dir, const std::string& folded, const tcProbe& probe);
    void Drop(std::unordered_map<std::string, tcListing>::iterator at);
    void Trim(const std::string& keep);
    tcListing* Update(const std::string& dir, const tcDirStamp& before, tcDirStamp& after);

    std::mutex mutex_;
    std::unordered_map<std::string, tcListing> listings_;
    std::list<std::string> recent_; ///< most recently used first
    std::size_t names_ = 0;
    /// Directories found too large to keep, with their stamp then: not read again unchanged.
    std::unordered_map<std::string, tcDirStamp> oversized_;
};

bool tcLookupCache::IsTrusted(const tcListing& listing, const tcProbe& probe) const {
    if (!(listing.stamp == probe.stamp))
        return false;
    if (!listing.openTick)
        return true;
    if (!listing.ownChange || !listing.outsideSeen)
        return false;
    const std::int64_t sinceRead = (probe.clock.seconds - listing.readAt.seconds) * 1000000000 +
                                   (probe.clock.nanoseconds - listing.readAt.nanoseconds);
    return !IsTickOver(*listing.openTick, probe.clock) || sinceRead < VERIFY_INTERVAL_NS;
}

bool tcLookupCache::Has(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_.count(dir) != 0;
}

tcMatch tcLookupCache::Find(const std::string& dir, const std::string& name, const tcProbe& probe,
                            bool mayRead) {
    if (!probe.stamp.valid || !probe.isDirectory)
        return Scanned({});
    const std::string folded = FoldCase(name);
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto big = oversized_.find(dir);
        big != oversized_.end() && big->second == probe.stamp)
        return {};
    const auto found = listings_.find(dir);
    if (found == listings_.end() || !IsTrusted(found->second, probe))
        return mayRead ? Read(dir, folded, probe) : tcMatch{};
    tcListing& listing = found->second;
    recent_.splice(recent_.begin(), recent_, listing.recent);
    const auto entry = listing.names.find(folded);
    if (entry == listing.names.end())
        return Listed({}, 0);
    return Listed(entry->second.onDisk, entry->second.alike);
}

// Reads dir anew, answers the lookup from what was read, and keeps the listing if it fits.
tcMatch tcLookupCache::Read(const std::string& dir, const std::string& folded,
                            const tcProbe& probe) {
    const auto old = listings_.find(dir);
    const bool ownBefore =
        old != listings_.end() && old->second.ownChange && old->second.stamp == probe.stamp;
    if (old != listings_.end())
        Drop(old);

    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return Scanned({});
    std::unordered_map<std::string, tcNameEntry> names;
    std::string match;
    bool fits = true;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view onDisk = entry->d_name;
        if (onDisk == "." || onDisk == "..")
            continue;
        std::string key = FoldCase(onDisk);
        if (match.empty() && key == folded)
            match = onDisk;
        if (!fits)
            continue;
        tcNameEntry& slot = names[std::move(key)];
        if (slot.alike++ == 0)
            slot.onDisk = onDisk;
        fits = names.size() <= MAX_NAMES;
    }
    ::closedir(stream);
    if (!fits) {
        if (oversized_.size() >= MAX_OVERSIZED)
            oversized_.clear();
        oversized_[dir] = probe.stamp;
        return Scanned(match);
    }
    oversized_.erase(dir);
    std::uint32_t alike = 0;
    if (const auto entry = names.find(folded); entry != names.end())
        alike = entry->second.alike;

    tcListing listing;
    listing.names = std::move(names);
    listing.stamp = probe.stamp;
    if (!IsTickOver(probe.stamp.modified, probe.clock))
        listing.openTick = probe.stamp.modified;
    listing.readAt = probe.clock;
    // Read after our own change and nothing since: the same-tick window is that of the change.
    listing.ownChange = ownBefore;
    names_ += listing.names.size();
    recent_.push_front(dir);
    listing.recent = recent_.begin();
    listings_.emplace(dir, std::move(listing));
    Trim(dir);
    return Listed(match, alike);
}

void tcLookupCache::Drop(std::unordered_map<std::string, tcListing>::iterator at) {
    names_ -= at->second.names.size();
    recent_.erase(at->second.recent);
    listings_.erase(at);
}

void tcLookupCache::Trim(const std::string& keep) {
    while ((listings_.size() > MAX_LISTINGS || names_ > MAX_NAMES) && recent_.back() != keep)
        Drop(listings_.find(recent_.back()));
}

// The listing of dir, ready to take a change of our own, with the stamp after it; or null when
// the listing cannot vouch for the state before the change (then it is dropped).
tcLookupCache::tcListing* tcLookupCache::Update(const std::string& dir, const tcDirStamp& before,
                                                tcDirStamp& after) {
    const auto found = listings_.find(dir);
    if (found == listings_.end())
        return nullptr;
    tcListing& listing = found->second;
    struct stat info;
    if (!before.valid || !(listing.stamp == before) || ::stat(dir.c_str(), &info) != 0) {
        Drop(found);
        return nullptr;
    }
    after = StampOf(info);
    return &listing;
}

void tcLookupCache::Created(const std::string& dir, const std::string& name,
                            const tcDirStamp& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    tcDirStamp after;
    tcListing* listing = Update(dir, before, after);
    if (!listing)
        return;
    auto [slot, added] = listing->names.try_emplace(FoldCase(name));
    if (!added) {
        // Where readdir will place the new entry among those that fold alike is unknown.
        Drop(listings_.find(dir));
        return;
    }
    slot->second = {name, 1};
    ++names_;
    listing->outsideSeen = !listing->openTick || (listing->ownChange && listing->outsideSeen);
    listing->ownChange = true;
    if (!listing->openTick)
        listing->openTick = after.modified;
    listing->stamp = after;
    Trim(dir);
}

void tcLookupCache::Removed(const std::string& dir, const std::string& name,
                            const tcDirStamp& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    tcDirStamp after;
    tcListing* listing = Update(dir, before, after);
    if (!listing)
        return;
    const auto slot = listing->names.find(FoldCase(name));
    if (slot == listing->names.end() || slot->second.alike != 1 || slot->second.onDisk != name) {
        // Which of several alike entries comes first now is only known by reading again.
        Drop(listings_.find(dir));
        return;
    }
    listing->names.erase(slot);
    --names_;
    listing->outsideSeen = !listing->openTick || (listing->ownChange && listing->outsideSeen);
    listing->ownChange = true;
    if (!listing->openTick)
        listing->openTick = after.modified;
    listing->stamp = after;
}

void tcLookupCache::Forget(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = listings_.find(dir); found != listings_.end())
        Drop(found);
}

tcLookupCache& LookupCache() {
    static tcLookupCache cache;
    return cache;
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
                FirstMatch(LookupCache().Find(base, component, probe, true), base, component);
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
    if (LookupCache().Has(parent)) {
        probe = Probe(parent);
        if (single || probe->stamp.valid) {
            const tcMatch match = LookupCache().Find(parent, last, *probe, false);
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
    const std::string onDisk =
        FirstMatch(LookupCache().Find(parent, last, *probe, true), parent, last);
    if (onDisk.empty())
        parentStamp = probe->stamp;
    else
        last = onDisk;
    hostPath = JoinHost(parent, last);
}

} // namespace

bool IsTickOver(tcTimeStamp modified, tcTimeStamp now) {
    constexpr std::int64_t NANOSECONDS = 1000000000;
    // The granularity the stamp shows: whole seconds as FAT's two, else the largest power of
    // ten that divides the nanoseconds.
    std::int64_t granularity = 2 * NANOSECONDS;
    if (modified.nanoseconds != 0) {
        granularity = 1;
        while (granularity < NANOSECONDS && modified.nanoseconds % (granularity * 10) == 0)
            granularity *= 10;
    }
    const std::int64_t seconds = modified.seconds + granularity / NANOSECONDS;
    const std::int64_t nanoseconds = modified.nanoseconds + granularity % NANOSECONDS;
    const tcTimeStamp end{seconds + nanoseconds / NANOSECONDS, nanoseconds % NANOSECONDS};
    return end.seconds < now.seconds ||
           (end.seconds == now.seconds && end.nanoseconds <= now.nanoseconds);
}

int Resolve(const char* path, tcResolved& out) {
    if (!path)
        return EINVAL;
    const std::size_t length = std::strlen(path);
    if (length > MAX_DOS_PATH)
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
    tcState& state = State();
    drives::tcDosName name;
    if (const int error = drives::SplitDosPath(state.dosCwd, path, name))
        return error;
    const drives::tcDrive* drive = state.table.Find(name.drive);
    if (!drive)
        return ENOENT;
    ResolveComponents(drive->root, name.components, out.host, out.parentStamp);
    out.isHostPath = false;
    out.dos = std::move(name);
    return 0;
}

void StampParent(tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    struct stat info;
    resolved.parentStamp = {};
    if (!dir.empty() && ::stat(dir.c_str(), &info) == 0)
        resolved.parentStamp = StampOf(info);
}

void NoteCreated(const tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    if (dir.empty())
        return;
    LookupCache().Created(dir, name, resolved.parentStamp);
    // A directory made anew where one was removed may have the old one's inode.
    LookupCache().Forget(resolved.host);
}

void NoteRemoved(const tcResolved& resolved) {
    const auto [dir, name] = SplitLast(resolved.host);
    if (dir.empty())
        return;
    LookupCache().Removed(dir, name, resolved.parentStamp);
    LookupCache().Forget(resolved.host);
}

const drives::tcDriveTable& Table() {
    return State().table;
}
drives::tcDriveTable& MutableTable() {
    return State().table;
}
const std::string& DosCwd() {
    return State().dosCwd;
}

} // namespace host

namespace drives {

const tcDriveTable& Table() {
    return host::Table();
}

bool SetDrive(char letter, const char* hostDir, bool cdrom) {
    if (!hostDir)
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(hostDir, resolved))
        return false;
    // A CD drive may stand for an image file, which must open as one.
    if (!host::IsDirectory(resolved) && !(cdrom && cdimage::ImageForRoot(resolved)))
        return false;
    return host::MutableTable().Set(letter, resolved, cdrom);
}

char MapCdDrive(const char* hostDir) {
    const char letter = host::Table().FirstFree('d');
    if (letter == 0 || !SetDrive(letter, hostDir, true))
        return 0;
    return letter;
}

void ClearDrive(char letter) {
    host::MutableTable().Clear(letter);
}

int ResolveHostPath(const char* path, std::string& hostPath) {
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved))
        return error;
    hostPath = std::move(resolved.host);
    return 0;
}

int HostToDosPath(const char* hostPath, char* out, std::size_t size) {
    if (!hostPath || !out || size == 0)
        return EINVAL;
    out[0] = '\0';
    std::string dos;
    if (const int error = HostToDos(host::Table(), hostPath, dos))
        return error;
    if (dos.size() + 1 > size)
        return ENAMETOOLONG;
    std::memcpy(out, dos.c_str(), dos.size() + 1);
    return 0;
}

} // namespace drives

namespace crt {
namespace {

// Only ASCII letters fold: the program's texts are in a single-byte code page, and the locale
// (which a window toolkit may change) must not alter how names compare.
int AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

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
    std::string& dosCwd = host::State().dosCwd;
    if (onImage && resolved.isHostPath) {
        dosCwd = host::DosNameOfHost(host::Table(), resolved.host);
        return 0;
    }
    dosCwd = resolved.isHostPath ? host::DosNameOfHost(host::Table(), host::HostWorkingDirectory())
                                 : drives::DosText(resolved.dos);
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

int makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) {
        errno = EINVAL;
        return EINVAL;
    }
    std::string text;
    if (drive && drive[0]) {
        text += drive[0];
        text += ':';
    }
    if (dir && dir[0]) {
        text += dir;
        if (text.back() != '\\' && text.back() != '/')
            text += '\\';
    }
    if (fname)
        text += fname;
    if (ext && ext[0]) {
        if (ext[0] != '.')
            text += '.';
        text += ext;
    }
    if (text.size() > 259) {
        path[0] = '\0';
        errno = ENAMETOOLONG;
        return ENAMETOOLONG;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return 0;
}

unsigned osver() {
    // A Windows NT build number; bit 0x8000 (the 9x family) is clear.
    return 0x0A00;
}

int stricmp(const char* a, const char* b) {
    const auto* left = reinterpret_cast<const unsigned char*>(a);
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    for (;; ++left, ++right) {
        const int l = AsciiLower(*left);
        const int r = AsciiLower(*right);
        if (l != r || l == 0)
            return l - r;
    }
}

int mbsicmp(const unsigned char* a, const unsigned char* b) {
    return stricmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int mbsicmp(const char* a, const char* b) {
    return stricmp(a, b);
}

} // namespace crt
