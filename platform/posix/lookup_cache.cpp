// The cache of directory listings behind the case-blind lookup, and the looks at a directory
// (clock, stat) that decide whether a listing is current.
#include "platform/posix/lookup_cache.h"
#include "platform/posix/name_index.h"
#include <algorithm>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace host {
namespace {

tcClockStamp TimeOf(const timespec& time) {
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

// The monotonic clock in nanoseconds, to time a reading.
std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The kernel stamps changes with its coarse clock (or, on newer kernels, with a finer time that
// is never older than it), so this is the clock to compare modification times against.
tcClockStamp CoarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return TimeOf(now);
}

// The cache of directory listings behind the case-blind lookup.
//
// A listing maps each folded name to the first entry readdir gave for it, and counts the
// entries that fold alike, so that removing one of several can be told apart from removing the
// only one (tcNameIndex: constant time per lookup and change, however many names). It is used
// while one stat of the directory gives the stamp it was taken with.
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
// trusted, and read once more by the first lookup after that tick is over and its verify
// interval has passed since it was last read. The interval is VERIFY_INTERVAL, or
// VERIFY_COST_FACTOR times what the last reading took where that is longer: the readings of a
// directory the layer keeps changing then take a bounded share of the time whatever its size,
// where readings of a large directory every VERIFY_INTERVAL would make n creations in it cost
// O(n^2). An outside change hidden that way is seen within that interval (at once where the
// file system gives a change after a stat a finer stamp). A listing that was racy before our
// own change stays untrusted: the change cannot vouch for what the reading may have missed.
//
// Memory: at most MAX_LISTINGS directories and MAX_NAMES names (some tens of megabytes), the
// least recently used directories dropped first; a directory with more names than MAX_NAMES is
// searched as it is read and not kept.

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

class tcLookupCache {
public:
    /// The entries of dir that match name without regard to case, from a listing that the
    /// probe shows current; when there is none, dir is read anew if mayRead, else the answer
    /// is neither listed nor scanned. Not listed either when dir cannot be read or has too many
    /// names to keep (then scanned tells whether first was found by reading it).
    tcMatch Find(const std::string& dir, std::string_view name, const tcProbe& probe, bool mayRead);
    /// Whether a listing of dir is kept, current or not.
    bool Has(const std::string& dir);
    void Created(const std::string& dir, std::string_view name, const tcDirStamp& before,
                 const tcDirStamp* after);
    void Removed(const std::string& dir, std::string_view name, const tcDirStamp& before);
    void Renamed(const std::string& dir, std::string_view from, std::string_view to,
                 const tcDirStamp& before);
    void Forget(const std::string& dir);

private:
    static constexpr std::size_t MAX_LISTINGS = 256;
    static constexpr std::size_t MAX_NAMES = std::size_t{1} << 20;
    static constexpr std::size_t MAX_OVERSIZED = 64;
    static constexpr std::int64_t VERIFY_INTERVAL_NS = 50000000;
    static constexpr std::int64_t VERIFY_COST_FACTOR = 20;

    struct tcListing {
        tcNameIndex names;
        tcDirStamp stamp;
        /// Set while a change in the tick of this modification time would not show in the
        /// stamp; cleared when the listing was read after that tick.
        std::optional<tcClockStamp> openTick;
        tcClockStamp readAt; ///< the coarse clock just before the directory was last read
        std::int64_t verifyAfterNs = VERIFY_INTERVAL_NS; ///< the interval to the next reading
        bool ownChange = false;  ///< the stamp was taken after the layer's own change
        bool outsideSeen = true; ///< no outside change before that can be missing
        std::list<std::string>::iterator recent;
    };

    bool IsTrusted(const tcListing& listing, const tcProbe& probe) const;
    tcMatch Read(const std::string& dir, std::string_view name, const tcProbe& probe);
    void Drop(std::unordered_map<std::string, tcListing>::iterator at);
    void Trim(const std::string& keep);
    tcListing* Update(const std::string& dir, const tcDirStamp& before, tcDirStamp& after,
                      const tcDirStamp* known = nullptr);
    /// Marks the listing as changed by the layer itself, with the stamp after the change.
    static void Changed(tcListing& listing, const tcDirStamp& after);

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
    return !IsTickOver(*listing.openTick, probe.clock) || sinceRead < listing.verifyAfterNs;
}

bool tcLookupCache::Has(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_.count(dir) != 0;
}

tcMatch tcLookupCache::Find(const std::string& dir, std::string_view name, const tcProbe& probe,
                            bool mayRead) {
    if (!probe.stamp.valid || !probe.isDirectory)
        return Scanned({});
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto big = oversized_.find(dir);
        big != oversized_.end() && big->second == probe.stamp)
        return {};
    const auto found = listings_.find(dir);
    if (found == listings_.end() || !IsTrusted(found->second, probe))
        return mayRead ? Read(dir, name, probe) : tcMatch{};
    tcListing& listing = found->second;
    recent_.splice(recent_.begin(), recent_, listing.recent);
    const tcNameIndex::tcFound entry = listing.names.Find(name);
    return Listed(std::string(entry.first), entry.alike);
}

// Reads dir anew, answers the lookup from what was read, and keeps the listing if it fits.
tcMatch tcLookupCache::Read(const std::string& dir, std::string_view name, const tcProbe& probe) {
    const auto old = listings_.find(dir);
    const bool ownBefore =
        old != listings_.end() && old->second.ownChange && old->second.stamp == probe.stamp;
    tcNameIndex names;
    if (old != listings_.end()) {
        names.Reserve(old->second.names.Size());
        Drop(old);
    }

    const std::int64_t readStart = MonotonicNs();
    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return Scanned({});
    std::string match;
    bool fits = true;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view onDisk = entry->d_name;
        if (onDisk == "." || onDisk == "..")
            continue;
        if (fits) {
            names.Add(onDisk);
            fits = names.Size() <= MAX_NAMES;
        } else if (match.empty() && EqualIgnoringCase(onDisk, name)) {
            match = onDisk;
        }
    }
    ::closedir(stream);
    const tcNameIndex::tcFound found = names.Find(name);
    if (!fits) {
        if (oversized_.size() >= MAX_OVERSIZED)
            oversized_.clear();
        oversized_[dir] = probe.stamp;
        return Scanned(found.alike != 0 ? std::string(found.first) : match);
    }
    oversized_.erase(dir);
    const std::string first(found.first);
    const std::uint32_t alike = found.alike;

    tcListing listing;
    listing.names = std::move(names);
    listing.stamp = probe.stamp;
    if (!IsTickOver(probe.stamp.modified, probe.clock))
        listing.openTick = probe.stamp.modified;
    listing.readAt = probe.clock;
    listing.verifyAfterNs =
        std::max(VERIFY_INTERVAL_NS, VERIFY_COST_FACTOR * (MonotonicNs() - readStart));
    // Read after our own change and nothing since: the same-tick window is that of the change.
    listing.ownChange = ownBefore;
    names_ += listing.names.Size();
    recent_.push_front(dir);
    listing.recent = recent_.begin();
    listings_.emplace(dir, std::move(listing));
    Trim(dir);
    return Listed(first, alike);
}

void tcLookupCache::Drop(std::unordered_map<std::string, tcListing>::iterator at) {
    names_ -= at->second.names.Size();
    recent_.erase(at->second.recent);
    listings_.erase(at);
}

void tcLookupCache::Trim(const std::string& keep) {
    while ((listings_.size() > MAX_LISTINGS || names_ > MAX_NAMES) && recent_.back() != keep)
        Drop(listings_.find(recent_.back()));
}

// The listing of dir, ready to take a change of our own, with the stamp after it (known, when
// the caller took it, else from a stat now); or null when the listing cannot vouch for the
// state before the change (then it is dropped).
tcLookupCache::tcListing* tcLookupCache::Update(const std::string& dir, const tcDirStamp& before,
                                                tcDirStamp& after, const tcDirStamp* known) {
    const auto found = listings_.find(dir);
    if (found == listings_.end())
        return nullptr;
    tcListing& listing = found->second;
    struct stat info;
    if (!before.valid || !(listing.stamp == before) || (known && !known->valid) ||
        (!known && ::stat(dir.c_str(), &info) != 0)) {
        Drop(found);
        return nullptr;
    }
    after = known ? *known : StampOf(info);
    return &listing;
}

void tcLookupCache::Changed(tcListing& listing, const tcDirStamp& after) {
    listing.outsideSeen = !listing.openTick || (listing.ownChange && listing.outsideSeen);
    listing.ownChange = true;
    if (!listing.openTick)
        listing.openTick = after.modified;
    listing.stamp = after;
}

void tcLookupCache::Created(const std::string& dir, std::string_view name, const tcDirStamp& before,
                            const tcDirStamp* known) {
    std::lock_guard<std::mutex> lock(mutex_);
    tcDirStamp after;
    tcListing* listing = Update(dir, before, after, known);
    if (!listing)
        return;
    if (!listing->names.AddNew(name)) {
        // Where readdir will place the new entry among those that fold alike is unknown.
        Drop(listings_.find(dir));
        return;
    }
    ++names_;
    Changed(*listing, after);
    Trim(dir);
}

void tcLookupCache::Removed(const std::string& dir, std::string_view name,
                            const tcDirStamp& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    tcDirStamp after;
    tcListing* listing = Update(dir, before, after);
    if (!listing)
        return;
    if (!listing->names.RemoveOnly(name)) {
        // Which of several alike entries comes first now is only known by reading again.
        Drop(listings_.find(dir));
        return;
    }
    --names_;
    Changed(*listing, after);
}

void tcLookupCache::Renamed(const std::string& dir, std::string_view from, std::string_view to,
                            const tcDirStamp& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    tcDirStamp after;
    tcListing* listing = Update(dir, before, after);
    if (!listing)
        return;
    // The new name either replaced the only entry of its folded name, that very name, or is
    // the first of its folded name; otherwise its place among the alike ones is unknown.
    const tcNameIndex::tcFound target = listing->names.Find(to);
    const bool replaced = target.alike == 1 && target.first == to;
    if (!listing->names.RemoveOnly(from) || (!replaced && !listing->names.AddNew(to))) {
        Drop(listings_.find(dir));
        return;
    }
    if (replaced)
        --names_;
    Changed(*listing, after);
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

} // namespace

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

tcDirStamp StampOf(const std::string& dir) {
    struct stat info;
    return ::stat(dir.c_str(), &info) == 0 ? StampOf(info) : tcDirStamp{};
}

tcProbe ProbeDescriptor(int descriptor) {
    tcProbe probe;
    probe.clock = CoarseNow();
    struct stat info;
    if (::fstat(descriptor, &info) == 0) {
        probe.stamp = StampOf(info);
        probe.isDirectory = S_ISDIR(info.st_mode);
    }
    return probe;
}

tcDirStamp StampOfDescriptor(int descriptor) {
    struct stat info;
    return ::fstat(descriptor, &info) == 0 ? StampOf(info) : tcDirStamp{};
}

std::string ScanDirectory(const std::string& dir, std::string_view name) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(stream)) {
        if (EqualIgnoringCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

namespace lookup {

tcMatch Find(const std::string& dir, std::string_view name, const tcProbe& probe, bool mayRead) {
    return LookupCache().Find(dir, name, probe, mayRead);
}
bool Has(const std::string& dir) {
    return LookupCache().Has(dir);
}
void Created(const std::string& dir, std::string_view name, const tcDirStamp& before,
             const tcDirStamp* after) {
    LookupCache().Created(dir, name, before, after);
}
void Removed(const std::string& dir, std::string_view name, const tcDirStamp& before) {
    LookupCache().Removed(dir, name, before);
}
void Renamed(const std::string& dir, std::string_view from, std::string_view to,
             const tcDirStamp& before) {
    LookupCache().Renamed(dir, from, to, before);
}
void Forget(const std::string& dir) {
    LookupCache().Forget(dir);
}

} // namespace lookup

bool IsTickOver(tcClockStamp modified, tcClockStamp now) {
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
    const tcClockStamp end{seconds + nanoseconds / NANOSECONDS, nanoseconds % NANOSECONDS};
    return end.seconds < now.seconds ||
           (end.seconds == now.seconds && end.nanoseconds <= now.nanoseconds);
}

} // namespace host
