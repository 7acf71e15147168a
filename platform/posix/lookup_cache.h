// The cache of directory listings behind the case-blind lookup, as path resolution uses it.
// Private to the host implementation files.
#pragma once

#include "platform/posix/host.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

/// One look at a directory before it is searched: the coarse clock first, then the stat.
struct tcProbe {
    tcClockStamp clock;
    tcDirStamp stamp;
    bool isDirectory = false;
};

/// Reads the coarse clock, then stats dir. A failed stat leaves stamp invalid.
tcProbe Probe(const std::string& dir);

/// The stamp of one stat of dir, invalid when the stat fails.
tcDirStamp StampOf(const std::string& dir);

/// Probe and StampOf through a descriptor of the directory (one opened with O_PATH will do),
/// which walks no path.
tcProbe ProbeDescriptor(int descriptor);
tcDirStamp StampOfDescriptor(int descriptor);

/// What the cache knows of the entries of a directory that match a name without regard to case.
struct tcMatch {
    bool listed = false;     ///< from a listing of the whole directory: first and alike are exact
    bool scanned = false;    ///< not listed, but first is what a reading of the directory found
    std::string first;       ///< the first matching entry in readdir order, or empty for none
    std::uint32_t alike = 0; ///< listed: how many entries match
};

/// The first entry of dir whose name equals name without regard to ASCII case, in readdir
/// order; empty when there is none or dir cannot be read.
std::string ScanDirectory(const std::string& dir, std::string_view name);

/// The process's listings, safe to use from several threads. A listing is only ever answered
/// from while it is known current: a note of the layer's own change that cannot vouch for the
/// state before it drops the listing instead.
namespace lookup {

/// The entries of dir that match name without regard to case, from a listing that probe shows
/// current; when there is none, dir is read anew if mayRead, else the answer is neither listed
/// nor scanned. Not listed either when dir cannot be read or has too many names to keep (then
/// scanned tells whether first was found by reading it).
tcMatch Find(const std::string& dir, std::string_view name, const tcProbe& probe, bool mayRead);

/// Whether a listing of dir is kept, current or not.
bool Has(const std::string& dir);

/// The layer itself created (Created) or removed (Removed) name in dir; before is the stamp of
/// dir taken before the change. The listing of dir takes the change when before matches it,
/// else it is dropped. after, when given, is the stamp taken since the change (else dir is
/// stat'ed for it).
void Created(const std::string& dir, std::string_view name, const tcDirStamp& before,
             const tcDirStamp* after = nullptr);
void Removed(const std::string& dir, std::string_view name, const tcDirStamp& before);

/// The layer itself renamed from to to, both in dir (to replaced what stood there, if anything);
/// as one change, with before as for Created.
void Renamed(const std::string& dir, std::string_view from, std::string_view to,
             const tcDirStamp& before);

/// Drops the listing of dir, if any.
void Forget(const std::string& dir);

} // namespace lookup

/// Whether every change to a directory made at or after the coarse clock reading now gets a
/// modification time different from modified. False while now is within the timestamp tick of
/// modified, or within the file system's granularity, which is judged from modified itself
/// (whole seconds: two seconds, as FAT stamps). Only such listings are trusted unchecked.
bool IsTickOver(tcClockStamp modified, tcClockStamp now);

} // namespace host
